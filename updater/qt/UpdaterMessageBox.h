// The updater's message boxes: the caption "CorvinMax NG Firmware Updater",
// the text as it stands (plain text, "\n" a line break), the icon, and one
// OK button, which Esc and the close box also give.
#pragma once

#include <QMessageBox>
#include <memory>
#include <string>

#include "updater/workflow/IUpdateFrontEnd.h"

std::unique_ptr<QMessageBox> NewUpdaterMessageBox(const std::string& text, MessageIcon icon, QWidget* owner);
