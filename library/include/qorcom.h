/*
 * qorcom.h - C interface of the touchscreen remote communication library.
 *
 * Nine families of functions, told apart by their prefix: one per remote
 * model family (Ostra_, Salvi_, Vesko_, Pirel_, Ostrel_, Pellam_, Ketrin_,
 * Drumal_) and the generic Tavix_ family, whose functions take a device type
 * number as their last argument and forward to the family it selects.
 *
 * Every call is self-contained: it opens the port it is given, talks to the
 * remote and closes the port again. Results are one byte (1 success, 0
 * failure) unless stated. Buffers belong to the caller and carry no size:
 * information texts need 256 bytes, error texts 60 bytes.
 */
#ifndef QORCOM_H
#define QORCOM_H

#include <stdbool.h>

#if defined(QORCOM_BUILDING)
#define QORCOM_API __attribute__((visibility("default")))
#else
#define QORCOM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Flash job state: the running job's name (empty when none runs) and its
 * progress 0..100 (0 when none runs). Safe to call from another thread while
 * a download runs. */
QORCOM_API void Ostra_GetJobName(char* name);
QORCOM_API int Ostra_GetProgress(void);
QORCOM_API void Salvi_GetJobName(char* name);
QORCOM_API int Salvi_GetProgress(void);
QORCOM_API void Vesko_GetJobName(char* name);
QORCOM_API int Vesko_GetProgress(void);
QORCOM_API void Ostrel_GetJobName(char* name);
QORCOM_API int Ostrel_GetProgress(void);

#ifdef __cplusplus
}
#endif

#endif /* QORCOM_H */
