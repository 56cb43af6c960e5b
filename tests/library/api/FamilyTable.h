// One family's information, command and IR exports, so that a test can run
// the same cases over several families.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

#include "qorcom.h"

struct Family {
  const char* name;
  void (*getLastError)(char*);
  bool (*product)(int, char*, int);
  bool (*boot)(int, char*, int);
  bool (*application)(int, char*, int);
  bool (*cf)(int, char*, int);
  int (*battery)(int);
  bool (*send)(const char*, char, char*, int);
  bool (*sendIr)(unsigned, unsigned, unsigned, int, const void*, int);
  bool (*stopIr)(int);  // null for a family without StopIRCode
  bool (*learnIr)(bool, void*, int*, int);
};

#define QOR_FAMILY_WITH_STOP(prefix, stop)                                                                     \
  Family {                                                                                                     \
    #prefix, prefix##GetLastError, prefix##GetProductInformation, prefix##GetBootInformation,                \
        prefix##GetApplicationInformation, prefix##GetCFinformation, prefix##GetBatteryLevel,                  \
        prefix##SendCommand, prefix##SendIRCode, stop, prefix##LearnIRCode                                     \
  }
#define QOR_FAMILY(prefix) QOR_FAMILY_WITH_STOP(prefix, prefix##StopIRCode)

inline void PrintTo(const Family& f, std::ostream* out) { *out << f.name; }

// "Ostra_" -> "Ostra", for test names.
inline std::string FamilyName(const Family& f) {
  const std::string name = f.name;
  return name.substr(0, name.size() - 1);
}

inline std::string LastError(const Family& f) {
  char text[128];
  f.getLastError(text);
  return text;
}

// What a default simulated remote answers to a family's queries on port 1:
// identification, configuration area, battery level, a plain command.
inline void ExpectTheDefaultAnswers(const Family& f) {
  char buffer[4200];
  ASSERT_TRUE(f.product(-1, buffer, 1)) << LastError(f);
  EXPECT_STREQ(buffer, "PID: Pellam\n\r");
  ASSERT_TRUE(f.boot(-1, buffer, 1));
  EXPECT_STREQ(buffer, "BOV: Boot 2.10\n\r");
  ASSERT_TRUE(f.application(-1, buffer, 1));
  EXPECT_STREQ(buffer, "APV: App. 1.2.3.4\n\r");
  ASSERT_TRUE(f.cf(8, buffer, 1));
  EXPECT_STREQ(buffer, " 65536");
  ASSERT_TRUE(f.cf(-1, buffer, 1));
  EXPECT_EQ(std::count(buffer, buffer + std::strlen(buffer), '\r'), 11);
  EXPECT_EQ(f.battery(1), 85);
  ASSERT_TRUE(f.send("GBLV", 1, buffer, 1));
  EXPECT_STREQ(buffer, "ACK 85\n\r");
  EXPECT_EQ(LastError(f), "No error occurred");
}
