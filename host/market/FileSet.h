// host/market/FileSet.h
// Files written into one folder as a set and replaced together: the folder holds either all the
// old files or all the new ones, after a failure and after a killed process alike.
//
// A writer locks the folder (a second writer is refused, not spliced in), writes each file
// exclusively under "<name>.tdv-<tag>.part" (the tag random, one per set), and at the end:
// writes the journal "files.tdv-<tag>.install" listing the names, moves the old files aside to
// "<name>.tdv-<tag>.old", moves the new ones into place, removes the journal, then the old
// files. A failure on the way moves everything back. Whoever next locks the folder finds what a
// killed writer left: with the journal, the set is rolled back as a failure would have been;
// without it, the new files either never got in or all did, and the rest is removed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace tessel {

// The writes and moves of a file set; tests pass one that fails as a full disk or a file that
// cannot be moved does.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  // Writes size bytes at the end of file (open for path). False with errno set when not all
  // were written.
  virtual bool Write(std::FILE* file, const std::string& path, const char* data, size_t size) = 0;
  // Renames from to to, replacing what is there; false with ec set on failure.
  virtual bool Move(const std::string& from, const std::string& to, std::error_code& ec) = 0;
};

// The system's writes.
FileWriter& SystemFileWriter();

class FileSet {
 public:
  explicit FileSet(FileWriter& writer) : writer_(writer) {}
  // Abandons a set not committed: its new files are removed, the old ones stay.
  ~FileSet();
  FileSet(const FileSet&) = delete;
  FileSet& operator=(const FileSet&) = delete;

  // Locks dir (which must exist) and puts right what a killed writer left in it. False with a
  // message naming dir when another writer holds it or it cannot be locked.
  bool Begin(const std::string& dir, std::string& error);
  // Starts the new file name (no folder part); its number for Append and Finish.
  bool Add(const std::string& name, size_t& member, std::string& error);
  // Appends bytes; false with a message naming the file. A failed file stays failed.
  bool Append(size_t member, const std::string& bytes, std::string& error);
  // Closes the file; false with a message naming it when a byte did not reach it.
  bool Finish(size_t member, std::string& error);
  // Puts every finished file in place of its old one, or none. False with a message naming the
  // file that could not be moved; the old files are then back.
  bool Commit(std::string& error);

 private:
  struct Member {
    std::string name, path, part;
    std::FILE* file = nullptr;
    std::string error;
  };
  void Abandon();
  FileWriter& writer_;
  std::string dir_, tag_;
  intptr_t lock_ = -1;
  std::vector<Member> members_;
  bool committed_ = false;
};

}  // namespace tessel
