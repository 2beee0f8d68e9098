// The kill loop's saver as a program of its own, for Windows, where a test cannot fork:
// saves Config.xml of the current folder until it is killed (see save_kill.h).
#include <filesystem>

#include "save_kill.h"

int main() {
  qn::savekill::SaveUntilKilled(std::filesystem::current_path());
  return 1;
}
