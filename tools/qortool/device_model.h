/*
 * device_model.h - the library's table of device models
 * (library/device/DeviceModels.h) for qortool's C files. Every decision of
 * qortool that depends on the device type number asks it, so that a new
 * model is a row of that table and no change here.
 */
#ifndef QORTOOL_DEVICE_MODEL_H
#define QORTOOL_DEVICE_MODEL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The link of a model's command protocol. */
enum device_link { DEVICE_LINK_SERIAL, DEVICE_LINK_USB_HID, DEVICE_LINK_USB_PIPE };

/* Whether `type` names a model (the library takes any other number as its
 * first model). */
int device_model_known(int type);

/* The link of the model of `type`, as the library takes the number. */
enum device_link device_model_link(int type);

/* The numbers the table knows, with their names, as a message lists them:
 * "from 0 to 7 (0 Ostra, 1 Salvi, ..., 3 or 5 Pirel, ...)". */
void device_model_choices(char* out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
