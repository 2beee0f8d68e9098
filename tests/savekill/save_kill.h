#pragma once

#include <filesystem>
#include <string>

#include "common/text.h"

// The kill loop's saver and what its driver (save_kill_test.cpp) knows of it: the file it
// starts from, the two users it alternates between, and the bytes it reports on its
// standard output.
namespace qn::savekill {

// The user of the one content and of the other; every save writes the one the file does
// not hold.
inline constexpr char16_t kUserA[] = u"Anna Berger";
inline constexpr char16_t kUserB[] = u"Quillon Service";

// Reported once after Config.xml was read: the user it holds.
inline constexpr char kOpenedA = 'a';
inline constexpr char kOpenedB = 'b';
// Reported before each save: the user it writes.
inline constexpr char kSavingA = 'A';
inline constexpr char kSavingB = 'B';

// Config.xml with user A and a note large enough that a save writes it in more than one
// chunks, so that a kill often falls between the first byte and the last.
std::string InitialConfig();

// Saves Config.xml of folder over and over until the process is killed, the way the
// configuration window saves it: the file is read once into the document, and each round
// changes the user through the configuration views and saves the whole document with
// TDMXML::Save. Returns only when something failed, after saying what on stderr.
void SaveUntilKilled(const std::filesystem::path& folder);

}  // namespace qn::savekill
