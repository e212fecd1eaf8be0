// Peak resident memory of a program, told apart from the program that starts
// it. A child's ru_maxrss also counts the memory of the process it was forked
// from as it stood at the exec, so a large benchmark would inflate every
// figure. This probe is small: it forks, the child execs the program in the
// current directory as a session leader, and the probe writes the child's
// ru_maxrss in KiB to the result file.
//
//   bench_rss_probe RESULT-FILE PROGRAM

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

// Exit code 0 when the figure was written, 1 otherwise.
int main(int argc, char** argv) {
  if (argc != 3) return 1;
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    setsid();
    execl(argv[2], argv[2], static_cast<char*>(nullptr));
    _exit(127);
  }
  rusage usage{};
  int status = 0;
  if (wait4(pid, &status, 0, &usage) != pid) return 1;
  std::FILE* result = std::fopen(argv[1], "w");
  if (result == nullptr) return 1;
  std::fprintf(result, "%ld\n", usage.ru_maxrss);
  return std::fclose(result) == 0 ? 0 : 1;
}
