#pragma once

// The UI driver: runs a program as Windows starts it (process_runner.h), reads and
// answers its dialogs (dialog_reader.h) and works its window as a person does
// (window_driver.h).
#include "uidriver/dialog_reader.h"
#include "uidriver/process_runner.h"
#include "uidriver/window_driver.h"
