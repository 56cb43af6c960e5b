// The updater's fixed texts: the caption of every window and message box,
// the messages, the step and job lines, and the confirmation dialogs with
// their buttons and the result each button gives. Both front ends show
// these, byte for byte; a "\n" is a line break.
#pragma once

#include <string>
#include <vector>

// The confirmation dialogs, numbered as their templates.
enum class UpdateDialog : int {
  NotCompatible = 130,
  Versions = 133,
  NoVersion = 141,
  Downgrade = 142,
  KeepConfig = 144,
  Abort = 145,
  ResetButton = 257,
};

// Results of the dialogs (what the workflow tests).
constexpr int kResultOk = 1;  // Proceed, OK, Abort Download; the reset-button dialog ended by the workflow
constexpr int kResultCancel = 2;  // Cancel, Continue Download
// The keep-configuration dialog answers in a field of its own.
constexpr int kKeepConfigYes = 1;
constexpr int kKeepConfigNo = 2;
constexpr int kKeepConfigCancel = 0;

struct DialogButton {
  std::string text;
  int result = 0;
};

struct DialogTexts {
  UpdateDialog dialog = UpdateDialog::NotCompatible;
  // The static texts from top to bottom. The versions dialog has three: the
  // two group captions, each followed by its version line, and the question.
  std::vector<std::string> texts;
  std::vector<DialogButton> buttons;  // in the order shown
  int defaultResult = kResultOk;      // the default button's result
  int cancelResult = kResultCancel;   // Esc and the close box
};

// The dialog's texts and buttons.
const DialogTexts& TextsOf(UpdateDialog dialog);

namespace texts {

inline constexpr const char* kCaption = "CorvinMax NG Firmware Updater";

inline constexpr const char* kBatteryLow =
    "The battery level in the touchscreen remote is too low to perform a firmware update.\n"
    "Please change your batteries or recharge them.";
inline constexpr const char* kNoResponse =
    "The touchscreen remote did not respond.\n"
    "Make sure the touchscreen remote is properly connected and the battery is full and retry.";
inline constexpr const char* kDowngradeRefused =
    "This firmware update can not downgrade from the version currently on the the connected touchscreen "
    "remote.";
inline constexpr const char* kRepairCancelled =
    "You chose to cancel the firmware update process, the firmware update will be exited.";
inline constexpr const char* kComplete = "Firmware update complete.";
inline constexpr const char* kUnsuccessful =
    "-Firmware update was unsuccessful.\n\n"
    "-If available follow the instructions displayed on the touchscreen remote.\n\n"
    "-If nothing is displayed please retry the firmware update.";
inline constexpr const char* kCommunicationError =
    "A communication error occurred while updating the touchscreen remote.";

inline constexpr const char* kStepFirmware = "Downloading Firmware.";
inline constexpr const char* kStepConfig = "Downloading default configuration file.";
inline constexpr const char* kWaitingForStartUp = "Waiting for touchscreen remote to start-up";

// Version line of the versions dialog, filled with a version text.
inline constexpr const char* kVersionLinePrefix = "Application:\t\tVersion ";
inline constexpr const char* kNotAcquired = "Not acquired";

// What the library and the remote say, as the workflow compares them.
inline constexpr const char* kNoErrorOccurred = "No error occurred";
inline constexpr const char* kDeviceStartedOk = "Device Started - OK";

}  // namespace texts
