// A second reference for the start-up benchmark: a C++ program that does
// nothing but load the C++ runtime the door is linked with (it throws and
// catches once, so the runtime cannot be left out at link time).

#include <stdexcept>
#include <string>

// Exit code 0.
int main(int argc, char** argv) {
  try {
    if (argc > 0) throw std::runtime_error(std::string(argv[0]));
  } catch (const std::runtime_error&) {
    return 0;
  }
  return 0;
}
