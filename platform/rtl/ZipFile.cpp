#include "platform/rtl/ZipFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/os/UniqueFd.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Unicode.h"

namespace {

struct ZipCloser {
  void operator()(zip_t* zip) const { zip_discard(zip); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

struct ZipSourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using ZipSourcePtr = std::unique_ptr<zip_source_t, ZipSourceFree>;

[[noreturn]] void Fail(std::u16string_view text, std::u16string_view name, std::string_view reason) {
  throw EZipException(Format(u"%s \"%s\": %s", {text, name, Utf8ToUtf16(reason)}));
}

std::string_view ErrnoText() { return std::strerror(errno); }

ZipPtr OpenArchive(std::u16string_view zipFileName, int flags) {
  int error = 0;
  zip_t* zip = zip_open(Utf16ToUtf8(zipFileName).c_str(), flags, &error);
  if (!zip) {
    zip_error_t detail;
    zip_error_init_with_code(&detail, error);
    const std::string reason = zip_error_strerror(&detail);
    zip_error_fini(&detail);
    Fail(u"Cannot open ZIP archive", zipFileName, reason);
  }
  return ZipPtr(zip);
}

// The folders and the file name of a member; nullopt when the name is unsafe: empty,
// absolute, or with a ".." component. Empty and "." components are dropped.
std::optional<std::vector<std::string>> SafeComponents(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") components.emplace_back(part);
    start = end + 1;
  }
  return components;
}

struct Member {
  zip_uint64_t index;
  std::u16string name;
  std::vector<std::string> components;
  bool isFolder;
};

// Makes the folders of `components` (all but the last unless `all`) below `root`, refusing
// any that already exists as something other than a real folder (a symbolic link could
// lead outside the root). The path of the last folder made.
std::string MakeFolders(const std::string& root, const std::vector<std::string>& components, bool all,
                        std::u16string_view memberName) {
  std::string path = root;
  const size_t count = all ? components.size() : components.size() - 1;
  for (size_t i = 0; i < count; ++i) {
    path += "/" + components[i];
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) Fail(u"Archive member leads through a file or link", memberName, path);
    } else if (::mkdir(path.c_str(), 0777) != 0) {
      Fail(u"Cannot create the folder of archive member", memberName, ErrnoText());
    }
  }
  return path;
}

// Creates a new file beside `destination` that no other file has the name of.
int CreatePartFile(const std::string& destination, std::string& partName) {
  for (unsigned attempt = 0;; ++attempt) {
    partName = destination + ".part" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    const int fd = ::open(partName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
}

// Reads a member to its end into `fd`; libzip reports a wrong CRC only on the last read.
void CopyMember(zip_t* zip, zip_uint64_t index, int fd, std::u16string_view memberName) {
  ZipFilePtr file(zip_fopen_index(zip, index, 0));
  if (!file) Fail(u"Cannot read archive member", memberName, zip_strerror(zip));
  std::vector<char> buffer(1 << 16);
  zip_int64_t got;
  while ((got = zip_fread(file.get(), buffer.data(), buffer.size())) > 0) {
    for (zip_int64_t written = 0; written < got;) {
      const ssize_t n = ::write(fd, buffer.data() + written, static_cast<size_t>(got - written));
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(u"Cannot write archive member", memberName, ErrnoText());
      }
      written += n;
    }
  }
  if (got < 0) Fail(u"Archive member is damaged", memberName, zip_file_strerror(file.get()));
}

// The new files of an extraction, each beside the file it replaces; those not moved into
// place are removed, so an extraction that fails leaves nothing behind.
class PartFiles {
public:
  ~PartFiles() {
    for (size_t i = committed_; i < files_.size(); ++i) ::unlink(files_[i].first.c_str());
  }
  void Add(std::string part, std::string destination) { files_.emplace_back(std::move(part), std::move(destination)); }
  // Moves every new file over the file it replaces.
  void Commit() {
    for (; committed_ < files_.size(); ++committed_) {
      const auto& [part, destination] = files_[committed_];
      if (::rename(part.c_str(), destination.c_str()) != 0)
        Fail(u"Cannot replace file", Utf8ToUtf16(destination), ErrnoText());
    }
  }

private:
  std::vector<std::pair<std::string, std::string>> files_;
  size_t committed_ = 0;
};

}  // namespace

struct TZipFile::Archive {
  ZipPtr zip;
};

TZipFile::TZipFile() = default;
TZipFile::~TZipFile() = default;

void TZipFile::Open(std::u16string_view zipFileName, TZipMode mode) {
  if (archive_) Fail(u"A ZIP archive is already open", zipFileName_, "close it first");
  struct stat st;
  const bool emptyFile = ::stat(Utf16ToUtf8(zipFileName).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
  // libzip takes an empty file for a damaged archive; an empty file starts a new one. With
  // ZIP_TRUNCATE libzip ignores the old members and replaces the file only at zip_close.
  const int flags = ZIP_CREATE | (mode == zmWrite || emptyFile ? ZIP_TRUNCATE : ZIP_CHECKCONS);
  archive_ = std::make_unique<Archive>(Archive{OpenArchive(zipFileName, flags)});
  zipFileName_ = zipFileName;
}

void TZipFile::Add(std::u16string_view fileName, std::u16string_view archiveFileName,
                   TZipCompression compression) {
  if (!archive_) Fail(u"Cannot add to a ZIP archive that is not open", fileName, "open it first");
  zip_t* zip = archive_->zip.get();
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(Utf16ToUtf8(fileName).c_str(), "rbe"), std::fclose);
  if (!file) Fail(u"Cannot open file", fileName, ErrnoText());
  struct stat st;
  if (::fstat(::fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode))
    Fail(u"Cannot add file", fileName, "not a regular file");
  // The source takes the open file, so the file read at Close is this one.
  ZipSourcePtr source(zip_source_filep(zip, file.get(), 0, -1));
  if (!source) Fail(u"Cannot add file", fileName, zip_strerror(zip));
  file.release();
  const zip_int64_t index = zip_file_add(zip, Utf16ToUtf8(archiveFileName).c_str(), source.get(),
                                         ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
  if (index < 0) Fail(u"Cannot add file", fileName, zip_strerror(zip));
  source.release();  // the archive owns it now
  const zip_int32_t method = compression == zcDeflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
  if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), method, 0) != 0)
    Fail(u"Cannot set the compression of", archiveFileName, zip_strerror(zip));
}

void TZipFile::Close() {
  if (!archive_) return;
  std::unique_ptr<Archive> archive = std::move(archive_);
  if (zip_close(archive->zip.get()) != 0) Fail(u"Cannot write ZIP archive", zipFileName_, zip_strerror(archive->zip.get()));
  archive->zip.release();  // zip_close freed it
}

bool TZipFile::IsValid(std::u16string_view zipFileName) {
  int error = 0;
  const ZipPtr zip(zip_open(Utf16ToUtf8(zipFileName).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  return zip != nullptr;
}

std::vector<std::u16string> TZipFile::MemberNames(std::u16string_view zipFileName) {
  ZipPtr zip = OpenArchive(zipFileName, ZIP_RDONLY | ZIP_CHECKCONS);
  std::vector<std::u16string> names;
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!name) Fail(u"Cannot read the member list of", zipFileName, zip_strerror(zip.get()));
    names.push_back(Utf8ToUtf16(name));
  }
  return names;
}

void TZipFile::ExtractZipFile(std::u16string_view zipFileName, std::u16string_view path) {
  ZipPtr zip = OpenArchive(zipFileName, ZIP_RDONLY | ZIP_CHECKCONS);
  const std::string root = Utf16ToUtf8(path);
  struct stat st;
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) Fail(u"Cannot extract into", path, "not a folder");

  // Every name is checked before anything is written.
  std::vector<Member> members;
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(zip.get(), index, ZIP_FL_ENC_GUESS);
    if (!name) Fail(u"Cannot read the member list of", zipFileName, zip_strerror(zip.get()));
    const std::string_view nameView(name);
    auto components = SafeComponents(nameView);
    if (!components) Fail(u"Archive member would be written outside the folder", Utf8ToUtf16(nameView), root);
    const bool isFolder = nameView.back() == '/' || nameView.back() == '\\';
    if (components->empty()) {
      if (isFolder) continue;  // "./": the folder itself
      Fail(u"Archive member has no file name", Utf8ToUtf16(nameView), root);
    }
    members.push_back({index, Utf8ToUtf16(nameView), std::move(*components), isFolder});
  }

  PartFiles parts;
  for (const Member& member : members) {
    const std::string folder = MakeFolders(root, member.components, member.isFolder, member.name);
    if (member.isFolder) continue;
    const std::string destination = folder + "/" + member.components.back();
    if (::lstat(destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      Fail(u"Archive member would replace a folder", member.name, destination);
    std::string partName;
    os::UniqueFd fd(CreatePartFile(destination, partName));
    if (!fd.valid()) Fail(u"Cannot create file for archive member", member.name, ErrnoText());
    parts.Add(partName, destination);
    CopyMember(zip.get(), member.index, fd.get(), member.name);
    if (::fsync(fd.get()) != 0 || !fd.Close()) Fail(u"Cannot write archive member", member.name, ErrnoText());
  }
  parts.Commit();
}
