// Linked into the release build of both programs in place of libstdc++'s verbose terminate
// handler, which writes the uncaught exception's type to stderr and for that pulls in the
// whole C++ demangler (about 50 KB of code and unwind tables). A program of the Windows
// subsystem has no stderr, so the only visible effect of either handler is the abort.
#include <cstdlib>

namespace __gnu_cxx {

[[noreturn]] void __verbose_terminate_handler();

[[noreturn]] void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
