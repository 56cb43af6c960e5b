/*
 * Keeps every confirmation dialog's texts, buttons and default and cancel results in one static
 * table, and TextsOf finds a dialog's row by linear search. Front ends read a row through TextsOf
 * and report the chosen button's result, which the workflow compares with kResultOk or the
 * kKeepConfig values. The keep-configuration row alone uses the kKeepConfig numbers, so its Cancel
 * and close box give 0, not kResultCancel.
 */
#include "updater/workflow/UpdateTexts.h"

#include <array>

namespace {

const std::array<DialogTexts, 7>& AllDialogs() {
  // A function-local static is built once, on the first call, and lives until the program ends, so
  // the references TextsOf hands out stay valid. The size 7 must grow with every new UpdateDialog
  // enumerator; otherwise TextsOf returns the first row for the new one.
  static const std::array<DialogTexts, 7> dialogs = {{
      {UpdateDialog::NotCompatible,
       {"This firmware update is not compatible with the connected touchscreen remote."},
       {{"OK", kResultOk}},
       kResultOk,
       kResultOk},
      {UpdateDialog::Versions,
       {"Current firmware version of the connected touchscreen remote:", "New Firmware version",
        "Do you want to proceed the update of your touchscreen remote?"},
       {{"Proceed", kResultOk}, {"Cancel", kResultCancel}},
       kResultOk,
       kResultCancel},
      {UpdateDialog::NoVersion,
       {"The firmware update was unable to retrieve your current firmware version. "
        "If you choose to proceed your configuration file will be overwritten.\n"
        "Make sure that your battery is charged before proceeding."},
       {{"Proceed", kResultOk}, {"Cancel", kResultCancel}},
       kResultOk,
       kResultCancel},
      {UpdateDialog::Downgrade,
       {"The version of this firmware update is older than your current firmware version. "
        "Do you want to proceed with the update?"},
       {{"Proceed", kResultOk}, {"Cancel", kResultCancel}},
       kResultOk,
       kResultCancel},
      {UpdateDialog::KeepConfig,
       {"Do you want to keep your current configuration file?"},
       {{"Yes", kKeepConfigYes}, {"No", kKeepConfigNo}, {"Cancel", kKeepConfigCancel}},
       kKeepConfigYes,
       kKeepConfigCancel},
      {UpdateDialog::Abort,
       {"You chose to exit while a firmware update is being performed. "
        "If you choose to proceed the firmware update will be aborted "
        "and the touchscreen remote will not work properly."},
       {{"Abort Download", kResultOk}, {"Continue Download", kResultCancel}},
       kResultOk,
       kResultCancel},
      {UpdateDialog::ResetButton,
       {"Please, press your touchscreen remote RESET button using the tip of an unfolded paperclip.",
        "The RESET button is located on the back of your touchscreen remote, as indicated by the arrow."},
       {{"Cancel", kResultCancel}},
       kResultCancel,
       kResultCancel},
  }};
  return dialogs;
}

}  // namespace

const DialogTexts& TextsOf(UpdateDialog dialog) {
  // The rows are keyed by enumerator, not by position; for example, Downgrade (142) is found as
  // the fourth row after three comparisons.
  for (const DialogTexts& texts : AllDialogs()) {
    if (texts.dialog == dialog) return texts;
  }
  // Every enumerator has its row; a cast from a stray number lands here.
  return AllDialogs().front();
}
