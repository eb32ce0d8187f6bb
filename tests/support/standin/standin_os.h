#pragma once
// What the stand-in program and its test-side placing need from the system, in one form for
// each build (posix_os.cpp, windows_os.cpp). Texts are UTF-8.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corvane::standin {

// A path from its UTF-8 text (wide on Windows).
std::filesystem::path to_path(const std::string& utf8);

// The running program's own file.
std::string program_path();

// The path whose "<path>.standin.json" script and "<path>.standin.log" record belong to the
// running copy: the program itself, or the batch file a Windows batch stand-in runs it from.
std::string base_path();
// The arguments, argv[0] included.
std::vector<std::string> arguments(int argc, char** argv);
std::map<std::string, std::string> environment();
std::string variable(const std::string& name);
std::string current_folder();
// The whole standard input (none from a console: its input is a person's, not a test's).
std::string read_stdin();
// Writes to standard output (1) or standard error (2).
void write_stream(int stream, const std::string& bytes);
// Runs `body` while holding an exclusive lock on the file at `path` (created when missing),
// appending `line` at the end.
void append_locked(const std::string& path, const std::function<std::string(const std::string& before)>& line);
// Writes a file, never through a link at `path`.
void write_file_no_follow(const std::string& path, const std::string& bytes);
// Places a copy of the program at `from` as `dest`, renamed into place so no started copy ever
// holds it open for writing. A Windows batch name (.cmd, .bat) becomes a batch file that runs
// a copy of the program beside it with all its arguments.
void place_program(const std::string& from, const std::string& dest);
// Opens the running program's own file without sharing it for writing or deleting (as Windows
// holds a running program's file; here a plain open) and answers whether that worked; the file
// stays open until the program ends.
bool hold_own_file();
// Starts a grandchild that sleeps `ms` milliseconds holding standard output and error open;
// its process id, 0 when it could not be started.
std::uint64_t start_grandchild(long ms);
// For the grandchild itself: sleeps as asked and answers true; false for every other run.
bool run_as_grandchild(int argc, char** argv);

}  // namespace corvane::standin
