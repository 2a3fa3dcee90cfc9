// The platform file layer: locking against writers, create-new, short reads.
#include <gtest/gtest.h>

#include "jet/os/file.h"
#include "reader_support.h"

namespace jet {
namespace {

using testing::ScratchDir;

ErrorKind KindOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const JetError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no error";
  return ErrorKind::NotImplemented;
}

TEST(ReaderFile, ReadersAndWritersExcludeEachOther) {
  ScratchDir dir;
  const std::string path = dir.Path("db.mdb");
  {
    auto writer = File::CreateNew(path);
    std::vector<std::uint8_t> data(100, 7);
    writer->WriteAt(0, data);
    // A database being written cannot be opened for reading, nor created twice.
    EXPECT_EQ(KindOf([&] { File::OpenReadOnly(path); }), ErrorKind::InUse);
    EXPECT_EQ(KindOf([&] { File::CreateNew(path); }), ErrorKind::DestinationExists);
  }
  auto reader = File::OpenReadOnly(path);
  auto second = File::OpenReadOnly(path);  // readers share
  EXPECT_EQ(reader->Size(), 100u);
  std::vector<std::uint8_t> buf(10);
  reader->ReadAt(90, buf);
  EXPECT_EQ(buf, std::vector<std::uint8_t>(10, 7));
  EXPECT_EQ(KindOf([&] { reader->ReadAt(95, buf); }), ErrorKind::Io);  // runs past the end
  EXPECT_EQ(KindOf([&] { File::OpenReadOnly(dir.Path("absent.mdb")); }), ErrorKind::NotFound);
  EXPECT_EQ(KindOf([&] { File::OpenReadOnly(dir.Path("")); }), ErrorKind::Io);  // a directory
  File::Remove(dir.Path("absent.mdb"));  // already gone is fine
}

}  // namespace
}  // namespace jet
