#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <complex>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/text/record_file.h"
#include "common/text/text_error.h"
#include "support/test_support.h"

using namespace cmn;

namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

std::string bytes(std::initializer_list<unsigned> b) {
  std::string s;
  for (unsigned v : b) s.push_back(static_cast<char>(v));
  return s;
}

TEST(RecordFile, KnownRecordIsByteExact) {
  TempDir dir;
  const std::string name = dir / "rec.bin";
  RecordFile& f = RecordFile::open(name);
  RecordBuilder b;
  b << std::int32_t{1} << 1.0 << std::complex<double>(-2.0, 0.5);
  f.write(b);
  f.close();
  // length 28 = 4 + 8 + 16; 1.0 = 0x3FF0000000000000, -2.0 = 0xC000000000000000,
  // 0.5 = 0x3FE0000000000000, all little-endian
  const std::string expected = bytes({28, 0, 0, 0}) + bytes({1, 0, 0, 0}) + bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}) +
                               bytes({0, 0, 0, 0, 0, 0, 0, 0xC0}) + bytes({0, 0, 0, 0, 0, 0, 0xE0, 0x3F}) +
                               bytes({28, 0, 0, 0});
  EXPECT_EQ(read_file(name), expected);
}

TEST(RecordFile, RoundTripOfScalarsAndArrays) {
  TempDir dir;
  const std::string name = dir / "rt.bin";
  const std::vector<double> d{1.5, -0.0, 1e-310, 3e300};
  const std::vector<std::complex<double>> c{{1, 2}, {-3, 4.25}};
  const std::vector<std::int32_t> i{7, -8, 2147483647};
  RecordFile& f = RecordFile::open(name);
  RecordBuilder b;
  b << std::span<const double>(d) << std::span<const std::complex<double>>(c);
  f.write(b);
  b.clear();
  b << std::span<const std::int32_t>(i) << 2.5;
  f.write(b);
  f.write(RecordBuilder());  // an empty record
  f.rewind();

  Record r1 = f.read();
  std::vector<double> d2(d.size());
  std::vector<std::complex<double>> c2(c.size());
  r1.f64(d2);
  r1.c128(c2);
  EXPECT_EQ(r1.remaining(), 0u);
  for (std::size_t k = 0; k < d.size(); ++k)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(d2[k]), std::bit_cast<std::uint64_t>(d[k]));
  EXPECT_EQ(c2, c);
  Record r2 = f.read();
  std::vector<std::int32_t> i2(i.size());
  r2.i32(i2);
  EXPECT_EQ(i2, i);
  EXPECT_EQ(r2.f64(), 2.5);
  Record r3;
  ASSERT_TRUE(f.read(r3));
  EXPECT_EQ(r3.size(), 0u);
  EXPECT_FALSE(f.read(r3));
  try {
    f.read();
    FAIL() << "no error";
  } catch (const RecordError& e) {
    EXPECT_EQ(std::string(e.what()), name + ", record 4: end of file");
  }
  f.close();
}

TEST(RecordFile, TakingMoreThanTheRecordHolds) {
  TempDir dir;
  const std::string name = dir / "short.bin";
  RecordFile& f = RecordFile::open(name);
  RecordBuilder b;
  b << 1.0;
  f.write(b);
  f.write(b);
  f.rewind();
  f.read();
  Record r = f.read();
  EXPECT_EQ(r.f64(), 1.0);
  try {
    r.i32();
    FAIL() << "no error";
  } catch (const RecordError& e) {
    EXPECT_EQ(e.file(), name);
    EXPECT_EQ(e.line(), 2);
    EXPECT_NE(std::string(e.what()).find(name + ", record 2: "), std::string::npos) << e.what();
  }
  f.close();
}

TEST(RecordFile, DamagedFilesAreErrors) {
  TempDir dir;
  const std::string name = dir / "bad.bin";
  const std::string one = bytes({8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 0, 0, 0});
  struct Case {
    std::string content;
    const char* what;
  } cases[] = {
      {one + one.substr(0, 14), "truncated record"},    // trailer cut
      {one + one.substr(0, 6), "truncated record"},     // payload cut
      {one + bytes({8, 0}), "incomplete length word"},  // length word cut
      {one + bytes({8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}), "length words differ"},
      {one + bytes({0xFF, 0xFF, 0xFF, 0x7F, 1, 2}), "truncated record"},  // absurd length
  };
  for (const auto& c : cases) {
    write_file(name, c.content);
    RecordFile& f = RecordFile::open(name, OpenStatus::old);
    Record r;
    EXPECT_TRUE(f.read(r));
    try {
      f.read(r);
      ADD_FAILURE() << "no error for " << c.what;
    } catch (const RecordError& e) {
      EXPECT_NE(std::string(e.what()).find(name + ", record 2: "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
    f.close();
  }
}

TEST(RecordFile, FileConventions) {
  TempDir dir;
  const std::string name = dir / "conv.bin";
  EXPECT_THROW(RecordFile::open(name, OpenStatus::old), TextError);
  RecordFile& f = RecordFile::open(name);
  // A missing file reads as empty; it appears once written out, so a run
  // killed before leaves no empty file behind.
  Record r;
  EXPECT_FALSE(f.read(r));
  f.rewind();
  EXPECT_FALSE(std::filesystem::exists(name));
  RecordBuilder b;
  for (std::int32_t k = 1; k <= 3; ++k) {
    b.clear();
    b << k;
    f.write(b);
  }
  EXPECT_FALSE(f.read(r));  // the file ends at what was written
  f.rewind();
  EXPECT_EQ(read_file(name).size(), 36u);
  EXPECT_EQ(f.read().i32(), 1);
  RecordFile& again = RecordFile::open(name);  // still open: same position
  EXPECT_EQ(&again, &f);
  EXPECT_TRUE(RecordFile::is_open(name));
  EXPECT_EQ(again.read().i32(), 2);
  b.clear();
  b << std::int32_t{9};
  f.write(b);  // first write after reading two: replaces record 3
  f.rewind();
  EXPECT_EQ(f.read().i32(), 1);
  EXPECT_EQ(f.read().i32(), 2);
  EXPECT_EQ(f.read().i32(), 9);
  EXPECT_FALSE(f.read(r));
  f.close();
  EXPECT_FALSE(RecordFile::is_open(name));

  // reopened after closing: from the start; the first write truncates there
  RecordFile& g = RecordFile::open(name);
  g.write(b);
  g.close();
  EXPECT_EQ(read_file(name).size(), 12u);
  RecordFile::open(name).close(true);
  EXPECT_FALSE(std::filesystem::exists(name));

  // A missing file opened and closed without a record is created empty;
  // read (meeting its end) and closed, or opened and deleted, it leaves
  // nothing, not even its temporary file.
  RecordFile::open(name).close();
  EXPECT_EQ(read_file(name), "");
  std::filesystem::remove(name);
  RecordFile& read_only = RecordFile::open(name);
  EXPECT_THROW(read_only.read(), RecordError);
  read_only.rewind();
  read_only.close();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  RecordFile& h = RecordFile::open(name);
  h.write(b);
  h.close(true);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// One-record matrix files have the layout of RecordFile's records, and
// read back exactly what was written; extra items are ignored.
TEST(MatrixRecord, RoundTripInRecordFileLayout) {
  TempDir dir;
  const std::string name = dir / "m.dat";
  const std::vector<std::complex<double>> m = {{1.0, -0.5}, {2.25, 0.0}, {-3.0, 1e-300}};
  write_matrix_record(name, m);
  RecordBuilder b;
  b << std::span<const std::complex<double>>(m);
  std::string expected = bytes({48, 0, 0, 0});
  expected.append(b.bytes().begin(), b.bytes().end());
  expected += bytes({48, 0, 0, 0});
  EXPECT_EQ(read_file(name), expected);
  std::vector<std::complex<double>> back(3), first(2);
  read_matrix_record(name, back);
  EXPECT_EQ(back, m);
  read_matrix_record(name, first);
  EXPECT_EQ(first, std::vector<std::complex<double>>(m.begin(), m.begin() + 2));
  write_matrix_record(name, std::vector<std::complex<double>>{{7.0, 7.0}});  // rewritten, not appended
  EXPECT_EQ(read_file(name).size(), 24u);
  write_matrix_record(name, {});  // an empty matrix is a record of its two length words
  EXPECT_EQ(read_file(name), bytes({0, 0, 0, 0, 0, 0, 0, 0}));
  read_matrix_record(name, {});
}

// A rewrite from the start replaces the file when it is written out
// (flush, rewind, close). A process killed before that, even after its new
// records overflowed the stream's buffer onto the disk, leaves the previous
// file whole, so that a later run reads it as it was.
TEST(RecordFile, RewriteOfAKilledProcessLeavesThePreviousFile) {
  TempDir dir;
  const std::string name = dir / "cgrad";
  RecordBuilder seven, eight;
  seven << std::int32_t{7};
  eight << std::int32_t{8};
  RecordFile& f = RecordFile::open(name);
  f.write(seven);
  f.close();
  const std::string before = read_file(name);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RecordFile& g = RecordFile::open(name);
    g.rewind();
    RecordBuilder big;
    big << std::span<const double>(std::vector<double>(100000, 1.0));  // 800 kB
    g.write(big);
    _exit(0);  // killed: nothing flushed, nothing closed
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(read_file(name), before);

  // The first creation of a file (a coupling matrix written for the first
  // time) killed before it was written out leaves no file at all, rather
  // than an empty or half-written one that a later run would take up.
  const std::string first = dir / "COUPLMAT0007.DAT";
  const pid_t creator = fork();
  ASSERT_GE(creator, 0);
  if (creator == 0) {
    RecordFile& g = RecordFile::open(first);
    g.rewind();
    g.truncate();
    RecordBuilder big;
    big << std::span<const double>(std::vector<double>(100000, 1.0));
    g.write(big);
    kill(getpid(), SIGKILL);
  }
  ASSERT_EQ(waitpid(creator, &status, 0), creator);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(std::filesystem::exists(first));

  RecordFile& g = RecordFile::open(name);
  g.write(eight);
  EXPECT_EQ(read_file(name), before);  // not written out yet
  g.flush();
  g.rewind();
  EXPECT_EQ(g.read().i32(), 8);
  Record end;
  EXPECT_FALSE(g.read(end));
  // A write after reading the first record keeps it and replaces the rest
  // in place.
  g.write(seven);
  g.close();
  RecordFile& h = RecordFile::open(name);
  EXPECT_EQ(h.read().i32(), 8);
  EXPECT_EQ(h.read().i32(), 7);
  h.close();
  EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));
}

// A run that fails drops the rewrites it has not written out: an earlier
// file stays as it was, a file that did not exist is not created.
TEST(RecordFile, AFailedRunAbandonsItsRewrites) {
  TempDir dir;
  const std::string earlier = dir / "BROYD02", fresh = dir / "COUPLMAT0001.DAT";
  RecordBuilder one;
  one << std::int32_t{1};
  RecordFile::open(earlier).write(one);
  RecordFile::open(earlier).close();
  const std::string before = read_file(earlier);
  RecordFile::open(earlier).write(one);
  RecordFile::open(earlier).write(one);
  RecordFile::open(fresh).write(one);
  RecordFile::abandon_rewrites();
  EXPECT_FALSE(RecordFile::is_open(earlier));
  EXPECT_FALSE(RecordFile::is_open(fresh));
  EXPECT_EQ(read_file(earlier), before);
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_FALSE(std::filesystem::exists(earlier + ".tmp"));
  EXPECT_FALSE(std::filesystem::exists(fresh + ".tmp"));
}

// A name that is a link to a file is rewritten through the link, in
// place: the link stays and its target gets the new content (text and
// record files alike).
TEST(RecordFile, RewritesThroughALinkKeepTheLink) {
  TempDir dir;
  const std::string text = dir / "text.dat", record = dir / "record.dat";
  write_file(dir / "text_target", "old\n");
  write_file(dir / "record_target", "old");
  std::filesystem::create_symlink(dir / "text_target", text);
  std::filesystem::create_symlink(dir / "record_target", record);
  TextFile& t = TextFile::open(text);
  t.put("new", true);
  t.close();
  RecordBuilder one;
  one << std::int32_t{1};
  RecordFile& r = RecordFile::open(record);
  r.write(one);
  r.close();
  EXPECT_TRUE(std::filesystem::is_symlink(text));
  EXPECT_TRUE(std::filesystem::is_symlink(record));
  EXPECT_EQ(read_file(dir / "text_target"), "new\n");
  EXPECT_EQ(read_file(dir / "record_target"), bytes({4, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0}));
}

TEST(MatrixRecord, MissingShortAndTruncatedFilesAreRecordErrors) {
  TempDir dir;
  std::vector<std::complex<double>> four(4);
  const std::string missing = dir / "missing.dat";
  try {
    read_matrix_record(missing, four);
    ADD_FAILURE() << "no error";
  } catch (const RecordError& e) {
    EXPECT_EQ(std::string(e.what()), missing + ", record 1: end of file");
  }
  EXPECT_FALSE(std::filesystem::exists(missing));  // a read creates nothing
  const std::string short_record = dir / "short.dat";
  write_matrix_record(short_record, std::vector<std::complex<double>>(3));
  EXPECT_THROW(read_matrix_record(short_record, four), RecordError);
  const std::string truncated = dir / "truncated.dat";
  write_file(truncated, read_file(short_record).substr(0, 30));
  EXPECT_THROW(read_matrix_record(truncated, std::span(four).first(1)), RecordError);
  // A length word of nearly 4 GiB in a file of a few bytes is refused
  // before any payload is allocated.
  const std::string absurd = dir / "absurd.dat";
  write_file(absurd, bytes({0xF0, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}));
  try {
    read_matrix_record(absurd, four);
    ADD_FAILURE() << "no error";
  } catch (const RecordError& e) {
    EXPECT_NE(std::string(e.what()).find("truncated record: length 4294967280, 4 bytes left"), std::string::npos)
        << e.what();
  }
}

}  // namespace

// A record write that the disk refuses (through a link to /dev/full, where
// every write fails with ENOSPC) says why, leaves no temporary file and
// the earlier file as it was.
TEST(MatrixRecord, WriteOnAFullDiskGivesTheReason) {
  if (!std::filesystem::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  const std::string name = dir / "GLESS_000077.dat";
  write_file(name, "earlier\n");
  std::filesystem::create_symlink("/dev/full", name + ".tmp");
  try {
    write_matrix_record(name, std::vector<std::complex<double>>(4096, {1.0, 2.0}));
    ADD_FAILURE() << "no error on a full disk";
  } catch (const TextError& e) {
    EXPECT_EQ(std::string(e.what()), name + ": cannot write file (No space left on device)");
  }
  EXPECT_EQ(read_file(name), "earlier\n");
  EXPECT_FALSE(std::filesystem::is_symlink(name + ".tmp"));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}
