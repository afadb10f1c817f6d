// host/market/FileSet.cpp
#include "FileSet.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "files/AtomicFile.h"

namespace tessel {

namespace {

namespace fs = std::filesystem;

const char kJournal[] = "files";
const char kMark[] = ".tdv-";
// The length of a set's tag. ParseOurs cuts names apart by it, so the names that Part, Old and
// Journal build must carry tags of exactly this length.
const size_t kTagChars = 12;

class SystemWriter final : public FileWriter {
 public:
  bool Write(std::FILE* file, const std::string&, const char* data, size_t size) override {
    // fwrite may merely have buffered the bytes; a full disk can show up as late as the flush or
    // close in Finish.
    return std::fwrite(data, 1, size, file) == size;
  }
  bool Move(const std::string& from, const std::string& to, std::error_code& ec) override {
    fs::rename(from, to, ec);
    return !ec;
  }
};

// Adds a slash where one is needed: "data" and "data/" both give "data/a" for the name "a". An
// empty dir leaves the name relative to the current folder.
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  return last == '/' || last == '\\' ? dir + name : dir + "/" + name;
}

// The part lies in the same folder as its target, so moving it into place is a rename within one
// folder and not a copy.
std::string Part(const std::string& dir, const std::string& name, const std::string& tag) {
  return Join(dir, name + kMark + tag + ".part");
}
std::string Old(const std::string& dir, const std::string& name, const std::string& tag) {
  return Join(dir, name + kMark + tag + ".old");
}
std::string Journal(const std::string& dir, const std::string& tag) {
  return Join(dir, std::string(kJournal) + kMark + tag + ".install");
}

// Looks at a link itself and not at its target, so a dangling link counts as present and is moved
// aside like a file.
bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// Failures are ignored: a missing file is no error here, and a part or old file that stays behind
// is swept up by a later PutRight.
void Remove(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

bool Move(FileWriter& writer, const std::string& from, const std::string& to,
          std::string* why = nullptr) {
  std::error_code ec;
  if (writer.Move(from, to, ec)) return true;
  if (why) *why = ec.message();
  return false;
}

// Undoes an install of set tag over names: a name whose part is gone holds the new file, which
// goes; every old file comes back. Then nothing of the set is left but the journal, which goes
// last, so that a rollback cut short is taken up again by the next writer. False when an old
// file could not come back.
bool RollBack(FileWriter& writer, const std::string& dir, const std::string& tag,
              const std::vector<std::string>& names) {
  bool ok = true;
  for (const std::string& name : names) {
    const std::string path = Join(dir, name), part = Part(dir, name, tag),
                      old = Old(dir, name, tag);
    // Must be read before the part is removed below. With a part still there, the file at path is
    // the old one or absent, and is not to be deleted.
    const bool installed = !Exists(part);
    if (Exists(old)) {
      // The move stands before "&& ok", so that one failure does not keep the remaining old files
      // from being tried.
      ok = Move(writer, old, path) && ok;
    } else if (installed) {
      // The new file is in place and no old copy exists: the name was new with this set, so
      // undoing it means deleting it.
      Remove(path);
    }
    Remove(part);
  }
  // The journal stays when an old file could not come back. Without it PutRight would take the
  // .old copies for leftovers of a finished set and delete them.
  if (ok) Remove(Journal(dir, tag));
  return ok;
}

// The set's tag and kind when name is "<member>.tdv-<tag>.<part|old|install>" (a name of ours).
bool ParseOurs(const std::string& name, std::string& member, std::string& tag, std::string& kind) {
  for (const char* k : {".part", ".old", ".install"}) {
    if (!tdv::IsTempName(name, k)) continue;
    const size_t tail = std::strlen(k), mark = std::strlen(kMark);
    // IsTempName has to vouch for the form first, or these subtractions could wrap. For "day.bin",
    // the mark, a tag and ".old", the length is 7 + 5 + 12 + 4 = 28: the tag starts at 12 and the
    // member is the first 7 characters.
    tag = name.substr(name.size() - tail - kTagChars, kTagChars);
    member = name.substr(0, name.size() - tail - kTagChars - mark);
    kind = k + 1;
    return true;
  }
  return false;
}

// What killed writers left in dir, which the caller holds locked.
bool PutRight(FileWriter& writer, const std::string& dir, std::string& error) {
  std::map<std::string, std::set<std::string>> sets;  // tag: the files of that set
  std::set<std::string> journals;
  for (const std::string& name : tdv::ListFolder(dir)) {
    std::string member, tag, kind;
    if (!ParseOurs(name, member, tag, kind)) continue;
    std::error_code ec;
    // Links and folders that happen to bear such a name are left alone.
    if (fs::symlink_status(Join(dir, name), ec).type() != fs::file_type::regular) continue;
    if (kind == "install" && member == kJournal)
      journals.insert(tag);
    else if (kind != "install")
      sets[tag].insert(name);
  }
  for (const std::string& tag : journals) {
    std::vector<std::string> names;
    std::ifstream in(Journal(dir, tag));
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line.find_first_of("/\\") == std::string::npos) names.push_back(line);
    if (!RollBack(writer, dir, tag, names)) {
      error = dir +
              ": an earlier write of the folder was cut short and its old files could not "
              "be put back; they are kept under the names *.tdv-" +
              tag + ".old";
      // Returns before the clean-up below, so the kept old files survive and Begin refuses to
      // start a new set.
      return false;
    }
    sets.erase(tag);
  }
  // Without a journal a set's new files never got in (only parts) or all did (only old files).
  for (const auto& set : sets)
    for (const std::string& name : set.second) Remove(Join(dir, name));
  return true;
}

}  // namespace

FileWriter& SystemFileWriter() {
  static SystemWriter writer;
  return writer;
}

FileSet::~FileSet() {
  // The parts are removed while the lock is still held, so the next writer does not meet them
  // halfway.
  Abandon();
  tdv::UnlockFolder(lock_);
}

void FileSet::Abandon() {
  for (Member& m : members_) {
    // Closed before the removal, since Windows may refuse to delete an open file.
    if (m.file) std::fclose(m.file);
    m.file = nullptr;
    if (!committed_) Remove(m.part);
  }
}

bool FileSet::Begin(const std::string& dir, std::string& error) {
  dir_ = dir;
  bool busy = false;
  lock_ = tdv::LockFolder(dir, &busy);
  if (lock_ == -1) {
    error = busy ? dir +
                       ": another process is writing into this folder; try again once it "
                       "has finished"
                 : dir + ": cannot lock the folder: " + std::strerror(errno);
    return false;
  }
  // Holds no terminating NUL, hence the assign with an explicit length.
  char tag[kTagChars];
  if (!tdv::RandomTag(tag)) {
    error = dir + ": no random name for the new files: " + std::strerror(errno);
    return false;
  }
  tag_.assign(tag, kTagChars);
  // If this fails, the lock stays held until the destructor releases it.
  return PutRight(writer_, dir, error);
}

bool FileSet::Add(const std::string& name, size_t& member, std::string& error) {
  Member m;
  m.name = name;
  m.path = Join(dir_, name);
  m.part = Part(dir_, name, tag_);
  m.file = tdv::CreateNewFile(m.part);
  if (!m.file) {
    error = m.path + ": cannot create: " + std::strerror(errno);
    return false;
  }
  // The number is an index into members_, which stays valid because members are not removed.
  member = members_.size();
  members_.push_back(std::move(m));
  return true;
}

bool FileSet::Append(size_t member, const std::string& bytes, std::string& error) {
  Member& m = members_[member];
  // The first error is kept in the member; later calls write nothing and report it again. The file
  // must still be open, so Append may not follow Finish for the same member.
  if (m.error.empty() && !bytes.empty() &&
      !writer_.Write(m.file, m.path, bytes.data(), bytes.size()))
    m.error = std::string("write error: ") + std::strerror(errno);
  if (m.error.empty()) return true;
  error = m.path + ": " + m.error;
  return false;
}

bool FileSet::Finish(size_t member, std::string& error) {
  Member& m = members_[member];
  if (m.file) {
    // Flushing brings out errors of bytes that fwrite had only buffered. The file is closed either
    // way, and the null pointer then tells Commit that the member is finished.
    if ((std::fflush(m.file) != 0 || std::ferror(m.file)) && m.error.empty())
      m.error = std::string("write error: ") + std::strerror(errno);
    if (std::fclose(m.file) != 0 && m.error.empty())
      m.error = std::string("write error: ") + std::strerror(errno);
    m.file = nullptr;
  }
  if (m.error.empty()) return true;
  error = m.path + ": " + m.error;
  return false;
}

bool FileSet::Commit(std::string& error) {
  std::vector<std::string> names;
  std::string journal;
  for (const Member& m : members_) {
    if (m.file || !m.error.empty()) {
      error = m.path + ": not finished";
      return false;
    }
    names.push_back(m.name);
    journal += m.name + "\n";
  }
  {
    // The journal must be written and closed before the first move, since it is what lets the next
    // writer undo a half-done replacement.
    FILE* f = tdv::CreateNewFile(Journal(dir_, tag_));
    const bool written = f && std::fwrite(journal.data(), 1, journal.size(), f) == journal.size();
    const bool closed = f && std::fclose(f) == 0;
    if (!written || !closed) {
      error = dir_ + ": cannot write the list of files being replaced: " + std::strerror(errno);
      Remove(Journal(dir_, tag_));
      return false;
    }
  }
  std::string why, failed;
  for (const Member& m : members_) {
    // A name without an old file is skipped here; RollBack later recognises it by the absence of
    // both its part and its old copy.
    if (Exists(m.path) && !Move(writer_, m.path, Old(dir_, m.name, tag_), &why)) {
      failed = m.path;
      break;
    }
  }
  if (failed.empty()) {
    for (const Member& m : members_) {
      if (!Move(writer_, m.part, m.path, &why)) {
        failed = m.path;
        break;
      }
    }
  }
  if (!failed.empty()) {
    error = failed + ": cannot replace the file: " + why;
    if (!RollBack(writer_, dir_, tag_, names))
      error += "; the old files could not all be put back: they are kept under the names *.tdv-" +
               tag_ + ".old";
    return false;
  }
  // From here the new files stand, and Abandon no longer touches the part names.
  committed_ = true;
  // The journal goes before the old files. In the other order, a process killed in between would
  // leave a journal without old copies, and the next writer's rollback would delete the new files
  // with nothing to put back.
  Remove(Journal(dir_, tag_));
  for (const Member& m : members_) Remove(Old(dir_, m.name, tag_));
  return true;
}

}  // namespace tessel
