#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/text/free_format_input.h"
#include "common/text/free_format_output.h"
#include "common/text/text_error.h"
#include "common/text/text_file.h"
#include "support/test_support.h"

using namespace cmn;

namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

std::string next(TextFile& f) {
  std::string_view line;
  EXPECT_TRUE(f.next_line(line)) << f.name();
  return std::string(line);
}

bool at_end(TextFile& f) {
  std::string_view line;
  return !f.next_line(line);
}

// A missing file opened without requirement makes nothing under its name
// until there is something to show: read, it meets end of file and stays
// missing; written, it appears when the text is written out; closed
// untouched, it appears empty.
TEST(TextFile, UnknownMakesAMissingFileOnlyWhenWrittenOrClosedUnread) {
  TempDir dir;
  const std::string name = dir / "new.dat";
  TextFile& f = TextFile::open(name);
  EXPECT_FALSE(TextFile::exists(name));
  EXPECT_TRUE(TextFile::is_open(name));
  EXPECT_TRUE(at_end(f));
  std::int32_t v = 0;
  try {
    ListReader(f) >> v;
    ADD_FAILURE() << "no error";
  } catch (const EndOfFile& e) {
    EXPECT_EQ(std::string(e.what()), name + ", line 1: end of file");
  }
  f.rewind();
  f.close();
  EXPECT_FALSE(TextFile::is_open(name));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  TextFile& w = TextFile::open(name);
  w.put("text", true);
  EXPECT_FALSE(TextFile::exists(name));
  EXPECT_TRUE(TextFile::exists(name + ".tmp"));
  w.flush();
  EXPECT_EQ(read_file(name), "text\n");
  w.close();
  std::filesystem::remove(name);

  // Opened as new: emptied at close, nothing before.
  TextFile& t = TextFile::open(name);
  t.truncate();
  EXPECT_FALSE(TextFile::exists(name));
  t.close();
  EXPECT_EQ(read_file(name), "");
  std::filesystem::remove(name);

  TextFile::open(name).close();
  EXPECT_EQ(read_file(name), "");
  EXPECT_FALSE(TextFile::exists(name + ".tmp"));
}

TEST(TextFile, OldRequiresTheFile) {
  TempDir dir;
  const std::string name = dir / "missing.dat";
  try {
    TextFile::open(name, OpenStatus::old);
    FAIL() << "no error";
  } catch (const TextError& e) {
    EXPECT_EQ(std::string(e.what()), name + ": file not found");
  }
  EXPECT_FALSE(TextFile::exists(name));
  EXPECT_THROW(TextFile::open(dir.path().string(), OpenStatus::old), TextError);  // a directory
  // A file in a missing directory fails at its first write, with the reason.
  const std::string nowhere = dir / "no_such_dir/x.dat";
  TextFile& f = TextFile::open(nowhere);
  try {
    f.put("x", true);
    ADD_FAILURE() << "no error";
  } catch (const TextError& e) {
    EXPECT_EQ(std::string(e.what()), nowhere + ": cannot write file (No such file or directory)");
  }
  f.close();
  EXPECT_FALSE(std::filesystem::exists(dir / "no_such_dir"));
}

TEST(TextFile, ReadsLinesAsTheyAre) {
  TempDir dir;
  const std::string name = dir / "in.dat";
  write_file(name, "a b\r\n\n  last");
  TextFile& f = TextFile::open(name, OpenStatus::old);
  EXPECT_EQ(next(f), "a b\r");  // only the LF is taken off
  EXPECT_EQ(next(f), "");
  EXPECT_EQ(next(f), "  last");  // a last line without LF
  EXPECT_EQ(f.line_number(), 3);
  EXPECT_TRUE(at_end(f));
  f.close();
}

// A file larger than the buffer it is read through: lines that straddle a
// refill, one longer than the buffer, and a write after a read that left
// the first refill behind.
TEST(TextFile, ReadsLargeFilesLineByLine) {
  TempDir dir;
  const std::string name = dir / "large.dat";
  std::vector<std::string> lines;
  std::string text;
  for (int k = 0; text.size() < 1200000; ++k) {
    lines.push_back(k == 7000 ? std::string(700000, 'L') : std::string(std::size_t(k % 97), char('a' + k % 26)) + "\r");
    text += lines.back() + "\n";
  }
  lines.push_back("end without a line feed");
  text += lines.back();
  write_file(name, text);

  TextFile& f = TextFile::open(name, OpenStatus::old);
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (next(f) != lines[k]) {
      ADD_FAILURE() << "line " << k + 1 << " differs";
      break;
    }
  EXPECT_EQ(f.line_number(), long(lines.size()));
  EXPECT_TRUE(at_end(f));
  f.close();

  // A write goes where the reading stands, also past the first refills.
  TextFile& g = TextFile::open(name);
  std::size_t kept = 0;
  for (std::size_t k = 0; k < 7002; ++k) kept += next(g).size() + 1;
  g.put("after", true);
  g.close();
  EXPECT_EQ(read_file(name), text.substr(0, kept) + "after\n");
}

// Reading goes on in the file that was opened when another one is renamed
// over its name meanwhile, as a rewrite by another thread does.
TEST(TextFile, ReadsOnInTheFileItOpened) {
  TempDir dir;
  const std::string name = dir / "kept.dat";
  std::string text;
  for (int k = 0; k < 50000; ++k) text += std::to_string(k) + "\n";
  write_file(name, text);
  TextFile& f = TextFile::open(name, OpenStatus::old);
  EXPECT_EQ(next(f), "0");
  rewrite_file(name, std::vector<std::string>{"other\n"});
  for (int k = 1; k < 50000; ++k)
    if (next(f) != std::to_string(k)) {
      ADD_FAILURE() << "line " << k + 1 << " differs";
      break;
    }
  EXPECT_TRUE(at_end(f));
  f.close();
  EXPECT_EQ(next(TextFile::open(name)), "other");
  TextFile::open(name).close();
}

TEST(TextFile, ReopeningKeepsThePosition) {
  TempDir dir;
  const std::string name = dir / "pos.dat";
  write_file(name, "1\n2\n3\n");
  TextFile& f = TextFile::open(name);
  EXPECT_EQ(next(f), "1");
  TextFile& again = TextFile::open((dir / "." / "pos.dat").string());  // same file, other spelling
  EXPECT_EQ(&again, &f);
  EXPECT_EQ(next(again), "2");
  // after closing, opening starts from the beginning
  f.close();
  EXPECT_EQ(next(TextFile::open(name)), "1");
  TextFile::open(name).close();
}

TEST(TextFile, FirstWriteTruncatesAtTheCurrentPosition) {
  TempDir dir;
  const std::string name = dir / "cut.dat";
  write_file(name, "a\nb\nc\n");
  TextFile& f = TextFile::open(name);
  EXPECT_EQ(next(f), "a");
  list_write(f, "X");
  list_write(f, 1);
  EXPECT_TRUE(at_end(f));  // the file ends at what was written
  f.close();
  EXPECT_EQ(read_file(name), "a\n X\n" + (" " + list_int(1)) + "\n");

  // right after opening: the old content goes
  write_file(name, "old\nold\n");
  TextFile& g = TextFile::open(name);
  g.put("new", true);
  g.close();
  EXPECT_EQ(read_file(name), "new\n");

  // a last line read without its LF is ended before the new text
  write_file(name, "x\ny");
  TextFile& h = TextFile::open(name);
  next(h);
  next(h);
  h.put("z", true);
  h.close();
  EXPECT_EQ(read_file(name), "x\ny\nz\n");

  // empty pieces (a line end alone, a text too long for a line) write nothing more
  TextFile& e = TextFile::open(name);
  e.put({}, true);
  list_write(e, std::string(90, 'w'));
  e.close();
  EXPECT_EQ(read_file(name), "\n " + std::string(90, 'w') + "\n");
}

TEST(TextFile, RewindReadsBackAndWritesAfresh) {
  TempDir dir;
  const std::string name = dir / "rw.dat";
  TextFile& f = TextFile::open(name);
  f.put("one", true);
  f.put("tw", false);
  f.put("o", true);
  f.rewind();
  EXPECT_EQ(next(f), "one");
  EXPECT_EQ(next(f), "two");
  EXPECT_TRUE(at_end(f));
  f.rewind();
  f.put("three", true);
  f.flush();
  EXPECT_EQ(read_file(name), "three\n");  // flush: on disk while still open
  f.close();
}

TEST(TextFile, CloseWithRemoveDeletes) {
  TempDir dir;
  const std::string name = dir / "gone.dat";
  TextFile& f = TextFile::open(name);
  f.put("data", true);
  f.close(true);
  EXPECT_FALSE(TextFile::exists(name));
  EXPECT_FALSE(TextFile::is_open(name));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // no temporary file either
}

// A file named through a link to a device is written like any other:
// /dev/null takes everything (a device has no length to cut), /dev/full
// nothing, which is an error naming the file and the system's reason at
// the latest when the file is closed, in a line write once the buffer is
// full.
TEST(TextFile, WritesToDevices) {
  if (!std::filesystem::is_character_file("/dev/null") || !std::filesystem::is_character_file("/dev/full"))
    GTEST_SKIP();
  TempDir dir;
  const std::string null_name = dir / "discarded.dat", full_name = dir / "full.dat";
  std::filesystem::create_symlink("/dev/null", null_name);
  std::filesystem::create_symlink("/dev/full", full_name);
  TextFile& discarded = TextFile::open(null_name);
  discarded.put("taken", true);
  EXPECT_NO_THROW(discarded.close());

  for (const std::size_t length : {std::size_t(10), std::size_t(1) << 20}) {
    TextFile& full = TextFile::open(full_name);
    try {
      full.put(std::string(length, 'x'), true);
      full.close();
      ADD_FAILURE() << "no error for " << length << " bytes";
    } catch (const TextError& e) {
      EXPECT_EQ(e.file(), full_name);
      EXPECT_EQ(std::string(e.what()), full_name + ": cannot write file (No space left on device)");
    }
    try {
      full.close();  // the failed close left nothing to write
    } catch (const TextError&) {
    }
  }
}

TEST(TextFile, StandardStreamsKeepTheirDirection) {
  EXPECT_EQ(TextFile::standard_input().name(), "standard input");
  EXPECT_THROW(TextFile::standard_input().put("x", true), TextError);
  std::string_view line;
  EXPECT_THROW(TextFile::standard_output().next_line(line), TextError);
}

// Reads from `fd` until `text` has arrived (or the writer is gone).
std::string read_until(int fd, std::string& got, const std::string& text) {
  char buf[256];
  while (got.find(text) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// The prompt must be visible before the answer is read, and standard input
// must hand out each line as soon as it is there (not wait for its end).
TEST(TextFile, StandardInputAnswersPromptsLineByLine) {
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::alarm(20);  // a child stuck on its input ends the test as a failure
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
    TextFile& out = TextFile::standard_output();
    for (int k = 0; k < 2; ++k) {
      out.put("enter n:", false);  // a prompt left open
      std::int32_t n = 0;
      ListReader(TextFile::standard_input()) >> n;
      list_write(out, n);
    }
    ::_exit(0);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  std::string got;
  EXPECT_EQ(read_until(from_child[0], got, "enter n:"), "enter n:");
  ASSERT_EQ(::write(to_child[1], "7\n", 2), 2);
  EXPECT_EQ(read_until(from_child[0], got, "enter n:" + std::string(" ") + list_int(7) + "\nenter n:"),
            "enter n: " + list_int(7) + "\nenter n:");
  ASSERT_EQ(::write(to_child[1], "8 9\n", 4), 4);
  ::close(to_child[1]);
  read_until(from_child[0], got, "<end of output>");
  ::close(from_child[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, "enter n: " + list_int(7) + "\nenter n: " + list_int(8) + "\n");
}

TEST(StringSource, SplitsAtLineFeeds) {
  StringSource in("a\n\nb\n", "text");
  std::string_view l;
  ASSERT_TRUE(in.next_line(l));
  EXPECT_EQ(l, "a");
  ASSERT_TRUE(in.next_line(l));
  EXPECT_EQ(l, "");
  ASSERT_TRUE(in.next_line(l));
  EXPECT_EQ(l, "b");
  EXPECT_FALSE(in.next_line(l));
  EXPECT_EQ(in.line_number(), 3);
}

// Runs `write` on file `name` in a child process that is then killed.
void killed_while(const std::string& name, void (*write)(TextFile&, const std::string&), const std::string& big) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    write(TextFile::open(name), big);
    kill(getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
}

// What a process killed while writing a file leaves for a later run: a
// rewrite from the start replaces the file only once written out (flush,
// rewind, close), so before that the earlier file stays whole, even when
// the new text has overflowed the stream's buffer onto the disk; text added
// after reading the file (a log) goes on in place.
TEST(TextFile, WhatAKilledWriterLeavesBehind) {
  const std::string earlier = "earlier line 1\nearlier line 2\n";
  const std::string big(200000, 'x');  // past any stream buffer
  struct Case {
    const char* what;
    void (*write)(TextFile& f, const std::string& big);
    bool keeps_earlier;   // the file is exactly the earlier one
    std::string written;  // otherwise: earlier part kept (when read first) and what follows
  };
  const Case cases[] = {
      {"rewrite not written out", [](TextFile& f, const std::string& b) { f.put(b, true); }, true, ""},
      {"rewrite after a rewind",
       [](TextFile& f, const std::string& b) {
         std::string_view line;
         f.next_line(line);
         f.rewind();
         f.put(b, true);
       },
       true, ""},
      {"rewrite flushed",
       [](TextFile& f, const std::string&) {
         f.put("new", true);
         f.flush();
       },
       false, "new\n"},
      {"rewrite closed",
       [](TextFile& f, const std::string&) {
         f.put("new", true);
         f.close();
       },
       false, "new\n"},
      {"log appended after reading it",
       [](TextFile& f, const std::string&) {
         for (std::string_view line; f.next_line(line);) {
         }
         f.put("appended", true);
         f.flush();
       },
       false, "earlier line 1\nearlier line 2\nappended\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string name = dir / "state.dat";
    write_file(name, earlier);
    killed_while(name, c.write, big);
    EXPECT_EQ(read_file(name), c.keeps_earlier ? earlier : c.written);
    // A later run rewrites the file over a temporary one left behind.
    TextFile& again = TextFile::open(name);
    again.put("later", true);
    again.close();
    EXPECT_EQ(read_file(name), "later\n");
    EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));
  }
}

// A file that did not exist gets its name only with its text written out:
// a process killed before leaves no file, neither empty nor half-written.
TEST(TextFile, AKilledWriterOfANewFileLeavesNoneOrAWholeOne) {
  const std::string big(200000, 'x');  // past any stream buffer
  struct Case {
    const char* what;
    void (*write)(TextFile& f, const std::string& big);
    const char* written;  // the file after the kill; null: none
  };
  const Case cases[] = {
      {"opened only", [](TextFile&, const std::string&) {}, nullptr},
      {"read at its end",
       [](TextFile& f, const std::string&) {
         std::string_view line;
         f.next_line(line);
       },
       nullptr},
      {"text not written out", [](TextFile& f, const std::string& b) { f.put(b, true); }, nullptr},
      {"opened as new", [](TextFile& f, const std::string&) { f.truncate(); }, nullptr},
      {"text flushed",
       [](TextFile& f, const std::string&) {
         f.put("new", true);
         f.flush();
       },
       "new\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string name = dir / "new.dat";
    killed_while(name, c.write, big);
    EXPECT_EQ(std::filesystem::exists(name), c.written != nullptr);
    if (c.written) {
      EXPECT_EQ(read_file(name), c.written);
    }
  }
}

// A run that fails drops the rewrites it has not written out: the earlier
// files stay, the rewrites written out before stay too, and every file is
// closed.
TEST(TextFile, AFailedRunAbandonsItsRewrites) {
  TempDir dir;
  const std::string pending = dir / "pending.dat", done = dir / "done.dat";
  write_file(pending, "earlier\n");
  write_file(done, "earlier\n");
  TextFile& p = TextFile::open(pending);
  p.put("half of a new", false);
  TextFile& d = TextFile::open(done);
  d.put("new", true);
  d.flush();
  d.put("more", true);
  TextFile::abandon_rewrites();
  EXPECT_FALSE(TextFile::is_open(pending));
  EXPECT_FALSE(TextFile::is_open(done));
  EXPECT_EQ(read_file(pending), "earlier\n");
  EXPECT_EQ(read_file(done), "new\nmore\n");
  EXPECT_FALSE(std::filesystem::exists(pending + ".tmp"));
}

// Whole files replace what was there, read back byte for byte, and a
// missing file reads as the end of file, named in the error.
TEST(WholeFile, ReplacesAndReadsBackAndMissingIsEndOfFile) {
  TempDir dir;
  const std::string name = dir / "w.dat";
  write_file(name, "old content that is longer\n");
  write_whole_file(name, " 1 2\n 3");
  EXPECT_EQ(read_file(name), " 1 2\n 3");
  EXPECT_EQ(read_whole_file(name), " 1 2\n 3");
  EXPECT_FALSE(TextFile::is_open(name));
  try {
    read_whole_file(dir / "none.dat");
    ADD_FAILURE() << "no error for a missing file";
  } catch (const EndOfFile& e) {
    EXPECT_NE(e.file().find("none.dat"), std::string::npos);
  }
}

// A rewrite from pieces replaces the file as a rewrite of TextFile does:
// beside it and renamed for a regular or new file, in place through a link
// (which stays a link); a failure names the file and leaves it whole.
TEST(RewriteFile, ReplacesTheFileByThePieces) {
  TempDir dir;
  const std::string name = dir / "r.dat";
  write_file(name, "old content that is longer than the new one\n");
  const std::vector<std::string> pieces = {"head\n", "", "block 1\n", "block 2\n"};
  rewrite_file(name, pieces);
  EXPECT_EQ(read_file(name), "head\nblock 1\nblock 2\n");
  EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));

  const std::string link = dir / "link.dat";
  std::filesystem::create_symlink(name, link);
  rewrite_file(link, std::vector<std::string>{"short\n"});
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(name), "short\n");

  rewrite_file(dir / "new.dat", std::vector<std::string>{});
  EXPECT_EQ(read_file(dir / "new.dat"), "");  // an empty rewrite makes the file empty

  const struct {
    std::string name, reason;
  } failures[] = {{dir / "none" / "x.dat", "cannot write file (No such file or directory)"},
                  {dir.path().string(), "is a directory, not a file"}};
  for (const auto& f : failures) {
    try {
      rewrite_file(f.name, pieces);
      ADD_FAILURE() << "no error for " << f.name;
    } catch (const TextError& e) {
      EXPECT_EQ(e.file(), f.name);
      EXPECT_NE(std::string(e.what()).find(f.reason), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(read_file(name), "short\n");
}

}  // namespace

namespace {

// The message of the TextError that `call` throws ("" when none).
template <class F>
std::string text_error_of(F&& call) {
  try {
    call();
  } catch (const TextError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// A directory where a file is expected is named as one, not taken for a
// missing file (whose read would meet its end).
TEST(TextFile, DirectoryInPlaceOfAFile) {
  TempDir dir;
  const std::string name = dir / "LAYER.DEF";
  std::filesystem::create_directory(name);
  EXPECT_TRUE(TextFile::exists(name));
  EXPECT_EQ(text_error_of([&] { TextFile::open(name); }), name + ": is a directory, not a file");
  EXPECT_EQ(text_error_of([&] { read_whole_file(name); }), name + ": is a directory, not a file");
}

// A write that the disk refuses (here through a link to /dev/full, where
// every write fails with ENOSPC; a test never names the device itself,
// which a rename could replace) says why, and the earlier file stays.
TEST(TextFile, WriteOnAFullDiskGivesTheReason) {
  if (!std::filesystem::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* what;
    std::function<void(const std::string&)> write;
  };
  const Case cases[] = {
      {"whole file", [](const std::string& name) { write_whole_file(name, "new text\n"); }},
      {"rewrite closed",
       [](const std::string& name) {
         TextFile& f = TextFile::open(name);
         f.rewind();
         list_write(f, "new text");
         f.close();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string name = dir / "GLESS_000077.dat";
    write_file(name, "earlier\n");
    std::filesystem::create_symlink("/dev/full", name + ".tmp");
    EXPECT_EQ(text_error_of([&] { c.write(name); }), name + ": cannot write file (No space left on device)");
    EXPECT_EQ(read_file(name), "earlier\n");
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  }
}
