/*
 * Exercises the path from an image address in a document to an opened file, a classified path, a
 * saved file, a data URL or a copy in another folder. Small helpers turn raw bytes and paths into
 * base64, escaped requests and file URLs, so the case tables stay readable. The Library fixture
 * lays out a folder tree of images, look-alikes, a directory and a FIFO, and each test that needs
 * it builds it anew. Two tests change the working directory, which the whole process shares, and
 * put it back before checking results, so these tests must not run as parallel threads of one
 * process.
 */
#include "images/images.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support.hpp"

namespace penrill::images {
namespace {

using fs_cmds::testing::TempDir;
namespace files = fs_cmds::testing;

// A real 1 × 1 PNG, and the first bytes of the other kinds the page shows.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde\0\0\0\x0cIDATx\x9c"
    "c\xf8\xcf\xc0\0\0\x03\x01\x01\0\xc9\xfe\x92\xef\0\0\0\0IEND\xae\x42\x60\x82",
    69);
// The length is given because the bytes contain NULs: built from the bare literal, the string
// would end after the fourth byte instead of holding all 20.
const std::string kJpeg("\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20);
const std::string kGif = "GIF89a\x01\0\x01\0\0\0\0;";
// The length 34 keeps the NUL bytes inside the header, which a plain literal conversion would cut
// off at the first one.
const std::string kWebp(
    "RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0/\0\0\0\x10\x07\x10\x11\x11\x88\x88\xfe\x07\0", 34);
// The literal is split after \x1c because a hex escape takes in every hex digit that follows, and
// the f of ftyp would become part of it. The leading length 0x1c is 28, the size of the whole
// string.
const std::string kAvif(
    "\0\0\0\x1c"
    "ftypavif\0\0\0\0avifmif1miaf",
    28);
// Two signature bytes and 60 zeros: 62 bytes with nothing to draw, so its acceptance rests on the
// leading bytes and not on a full decode.
const std::string kBmp = std::string("BM") + std::string(60, '\0');
const std::string kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2\" height=\"2\"/>";
// The comment pushes the root element to offset 632 (22 bytes of prolog line, 5 to open the
// comment, 600 of filler, 5 to close it). A check that looked for the svg tag only in the first
// few hundred bytes would miss it.
const std::string kSvgAfterProlog = "<?xml version=\"1.0\"?>\n<!-- " + std::string(600, 'x') +
                                    " -->\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>";

// Passes the size along with the pointer, so that NUL bytes inside the images are encoded too.
// GLib allocates the result, which is copied and then freed here.
std::string base64(const std::string& bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text(encoded);
  g_free(encoded);
  return text;
}

// With no reserved characters allowed, a slash becomes %2F and a percent sign %25, so an address
// that is itself escaped survives one round of decoding: %20 travels as %2520 and arrives as %20.
// Letters outside ASCII stay as they are (TRUE).
std::string escaped(const std::string& text) {
  gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, TRUE);
  std::string result(escaped);
  g_free(escaped);
  return result;
}

// The path must be absolute: GLib returns null for a relative one, and a string cannot be built
// from null. Spaces and non-ASCII bytes come out percent-escaped, as in b%C3%A4r%20gr%C3%BCn.gif.
std::string file_url(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string result(uri);
  g_free(uri);
  return result;
}

// Both values are escaped, so a ?, # or & in an address stays part of src. For example, /d and
// a.png?v=2 give ?dir=%2Fd&src=a.png%3Fv%3D2.
std::string request(const std::string& dir, const std::string& src) {
  return "penrill-image://local/?dir=" + escaped(dir) + "&src=" + escaped(src);
}

// The folder a document lives in, with images around it.
struct Library {
  // Must stay declared before docs, whose initializer uses it: members are initialized in the
  // order of their declaration.
  TempDir root;
  std::string docs = root / "docs";
  // Folders are made before the files inside them. The images sit below docs, beside it in shared,
  // and in a folder with a space in its name, so that relative, climbing and escaped addresses all
  // have something to find.
  Library() {
    files::make_dir(docs);
    files::make_dir(docs + "/img");
    files::make_dir(root / "shared");
    files::make_dir(root / "My Pictures");
    files::write_file(docs + "/img/map.png", kPng);
    files::write_file(root / "shared/up.jpg", kJpeg);
    files::write_file(root / "My Pictures/bär grün.gif", kGif);
    files::write_file(docs + "/with space.webp", kWebp);
    files::write_file(docs + "/photo.avif", kAvif);
    files::write_file(docs + "/old.bmp", kBmp);
    files::write_file(docs + "/plain.svg", kSvg);
    files::write_file(docs + "/long.svg", kSvgAfterProlog);
    // An image name over plain text, to show that the extension alone does not make an image.
    files::write_file(docs + "/notes.png", "just some text, not a picture\n");
    // Holds an svg element, but inside an HTML page: finding the tag somewhere in the text must
    // not be enough, the root element has to be svg.
    files::write_file(docs + "/page.svg", "<html><body><svg></svg></body></html>");
    // A directory and a FIFO under image names. Opening a FIFO for reading normally blocks until a
    // writer appears, so code that opens it carelessly would hang the test instead of failing it.
    files::make_dir(docs + "/folder.png");
    ::mkfifo((docs + "/pipe.png").c_str(), 0644);
  }
};

// Sends each address through the request form that the page uses. A row with a type must be opened
// and a row without one must be refused with the given reason, whatever the file name promises.
TEST(ImageScheme, ServesImagesOnlyAndRefusesEverythingElse) {
  Library lib;
  struct Case {
    std::string dir;
    std::string src;
    std::string type;   // served with this type, or
    std::string error;  // refused with this reason
  };
  // The rows cover relative, climbing, absolute and file URL addresses, the last both escaped and
  // unescaped. In ./img/map.png?v=2#top the query and fragment are dropped before the file is
  // looked up. An empty dir works with an absolute address but not with a relative one, which has
  // nothing to start from. The %00 row decodes to a NUL byte, which no path can contain.
  const std::vector<Case> cases = {
      {lib.docs, "img/map.png", "image/png", ""},
      {lib.docs, "./img/map.png?v=2#top", "image/png", ""},
      {lib.docs, "../shared/up.jpg", "image/jpeg", ""},
      {lib.docs, lib.root / "shared/up.jpg", "image/jpeg", ""},
      {"", lib.root / "shared/up.jpg", "image/jpeg", ""},
      {lib.docs, file_url(lib.root / "My Pictures/bär grün.gif"), "image/gif", ""},
      {lib.docs, "file://" + (lib.root / "My Pictures/bär grün.gif"), "image/gif", ""},
      {lib.docs, "../My%20Pictures/b%C3%A4r%20gr%C3%BCn.gif", "image/gif", ""},
      {lib.docs, "with space.webp", "image/webp", ""},
      {lib.docs, "photo.avif", "image/avif", ""},
      {lib.docs, "old.bmp", "image/bmp", ""},
      {lib.docs, "plain.svg", "image/svg+xml", ""},
      {lib.docs, "long.svg", "image/svg+xml", ""},
      {lib.docs, "notes.png", "", "not an image"},
      {lib.docs, "page.svg", "", "not an image"},
      {lib.docs, "folder.png", "", "not a regular file"},
      {lib.docs, "pipe.png", "", "not a regular file"},
      {lib.docs, "/dev/zero", "", "not a regular file"},
      {lib.docs, "missing.png", "", "No such file or directory (os error 2)"},
      {lib.docs, "/etc/passwd", "", "not an image"},
      {lib.docs, "file:///etc/passwd", "", "not an image"},
      {lib.docs, "https://example.org/map.png", "", "names no local file"},
      {lib.docs, "data:image/png;base64,AAAA", "", "names no local file"},
      {lib.docs, "img%00.png", "", "not a valid path"},
      {"", "img/map.png", "", "needs the document's folder"},
  };
  for (const Case& c : cases) {
    // Names the row in every failure message below, since all rows share the same assertions.
    SCOPED_TRACE(c.dir + " | " + c.src);
    auto opened = open_requested_image(request(c.dir, c.src));
    if (c.type.empty()) {
      ASSERT_FALSE(opened.ok());
      // Looks for the reason as a part of the message, so the wording around it may change without
      // touching the table.
      EXPECT_NE(opened.error().find(c.error), std::string::npos) << opened.error();
      continue;
    }
    // From here on the caller holds an open descriptor and has to close it, which the loop does at
    // the end of each served row.
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(opened.value().media_type, c.type);
    struct stat status;
    ASSERT_EQ(::fstat(opened.value().fd, &status), 0);
    // The reported size must agree with the opened file itself, not with a second lookup of its
    // path.
    EXPECT_EQ(opened.value().size, status.st_size);
    // The file is served from its start.
    char first = 0;
    EXPECT_EQ(::read(opened.value().fd, &first, 1), 1);
    ::close(opened.value().fd);
  }
}

// The folder "." has a meaning only while the working directory is docs, so the request is made
// between the two chdir calls. The result is checked after the old directory is back: a failing
// ASSERT leaves the test at once and would otherwise strand later tests in this folder.
TEST(ImageScheme, RelativeDocumentFolderIsTakenFromTheWorkingDirectory) {
  Library lib;
  char* previous = g_get_current_dir();
  ASSERT_EQ(::chdir(lib.docs.c_str()), 0);
  auto opened = open_requested_image(request(".", "img/map.png"));
  ASSERT_EQ(::chdir(previous), 0);
  g_free(previous);
  ASSERT_TRUE(opened.ok()) << opened.error();
  ::close(opened.value().fd);
}

// Covers an empty string, a request with no query, one with dir but no src, and text without a
// scheme. Each must come back as an error value.
TEST(ImageScheme, MalformedRequestsAreRefused) {
  for (const char* uri :
       {"", "penrill-image://local/", "penrill-image://local/?dir=%2Ftmp", "not a uri at all"}) {
    EXPECT_FALSE(open_requested_image(uri).ok()) << uri;
  }
}

TEST(ImageFiles, OnlyImagesByContentCountAsImagesWhateverTheirName) {
  Library lib;
  files::write_file(lib.docs + "/secret.txt", "ssh-ed25519 AAAA key\n");
  // The library writes no notes.md: only the folder part of the document path is used to resolve
  // addresses, so the document need not exist.
  const std::string doc = lib.docs + "/notes.md";
  struct Case {
    std::string document;
    std::string address;
    ImageFileKind kind;
    std::string path;  // expected absolute path; "" when none
  };
  const std::string map = lib.docs + "/img/map.png";
  const std::string gif = lib.root / "My Pictures/bär grün.gif";
  // The path is expected even for files that are missing or no image, in absolute and normalized
  // form: ../docs/img/../img/map.png comes back as docs/img/map.png. It is empty where no usable
  // path can be formed, as for %00, for remote and data addresses, and for a relative address
  // without a document. An address that passes through a regular file, secret.txt/inside.png,
  // counts as missing.
  const std::vector<Case> cases = {
      {doc, "img/map.png", ImageFileKind::image, map},
      {doc, "./img/map.png?v=2#top", ImageFileKind::image, map},
      {doc, "../docs/img/../img/map.png", ImageFileKind::image, map},
      {doc, map, ImageFileKind::image, map},
      {"", map, ImageFileKind::image, map},
      {doc, file_url(gif), ImageFileKind::image, gif},
      {doc, "file://" + gif, ImageFileKind::image, gif},
      {doc, "../My Pictures/bär grün.gif", ImageFileKind::image, gif},
      {doc, "../My%20Pictures/b%C3%A4r%20gr%C3%BCn.gif", ImageFileKind::image, gif},
      {doc, "with space.webp", ImageFileKind::image, lib.docs + "/with space.webp"},
      {doc, "long.svg", ImageFileKind::image, lib.docs + "/long.svg"},
      {doc, "notes.png", ImageFileKind::not_image, lib.docs + "/notes.png"},
      {doc, "secret.txt", ImageFileKind::not_image, lib.docs + "/secret.txt"},
      {doc, "page.svg", ImageFileKind::not_image, lib.docs + "/page.svg"},
      {doc, "folder.png", ImageFileKind::not_image, lib.docs + "/folder.png"},
      {doc, "pipe.png", ImageFileKind::not_image, lib.docs + "/pipe.png"},
      {doc, "/dev/zero", ImageFileKind::not_image, "/dev/zero"},
      {doc, "/etc/passwd", ImageFileKind::not_image, "/etc/passwd"},
      {doc, "file:///etc/passwd", ImageFileKind::not_image, "/etc/passwd"},
      {doc, "img%00.png", ImageFileKind::not_image, ""},
      {doc, "missing.png", ImageFileKind::missing, lib.docs + "/missing.png"},
      {doc, "secret.txt/inside.png", ImageFileKind::missing, lib.docs + "/secret.txt/inside.png"},
      {doc, file_url(lib.root / "gone dir/x.png"), ImageFileKind::missing,
       lib.root / "gone dir/x.png"},
      // Without a file the document has no folder: relative addresses lead
      // nowhere known.
      {"", "img/map.png", ImageFileKind::missing, ""},
      {doc, "https://example.org/map.png", ImageFileKind::not_local, ""},
      {doc, "data:image/png;base64,AAAA", ImageFileKind::not_local, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document + " | " + c.address);
    ImageFile file = find_image_file(c.address, c.document);
    // Kinds are compared by their names, so that a mismatch is reported in words.
    EXPECT_EQ(image_file_kind_name(file.kind), image_file_kind_name(c.kind));
    EXPECT_EQ(file.path, c.path);
  }
}

// The document path notes.md has no folder part, so the working directory stands in for it. The
// returned path must still be absolute, as it has to stay valid after the directory changes back.
TEST(ImageFiles, ABareDocumentNameTakesItsFolderFromTheWorkingDirectory) {
  Library lib;
  char* previous = g_get_current_dir();
  ASSERT_EQ(::chdir(lib.docs.c_str()), 0);
  ImageFile file = find_image_file("img/map.png", "notes.md");
  ImageFile text = find_image_file("notes.png", "notes.md");
  ASSERT_EQ(::chdir(previous), 0);
  g_free(previous);
  EXPECT_EQ(file.kind, ImageFileKind::image);
  EXPECT_EQ(file.path, lib.docs + "/img/map.png");
  EXPECT_EQ(text.kind, ImageFileKind::not_image);
}

TEST(ImageFiles, AnImageWhoseNameIsNotUtf8IsNotPassedOn) {
  Library lib;
  // The byte 0xE9 opens a three-byte sequence in UTF-8, but a dot follows it, so the name is not
  // valid UTF-8. The content is a proper PNG, which leaves the name as the only ground for the
  // result.
  const std::string latin1 = lib.docs + "/caf\xe9.png";
  files::write_file(latin1, kPng);
  ImageFile file = find_image_file(latin1, lib.docs + "/notes.md");
  EXPECT_EQ(file.kind, ImageFileKind::not_image);
  EXPECT_EQ(file.path, "");
}

TEST(ImageFiles, AnUnreadableImageIsNotAnImage) {
  Library lib;
  files::write_file(lib.docs + "/locked.png", kPng);
  ::chmod((lib.docs + "/locked.png").c_str(), 0);
  // Root can read a file whatever its mode bits say, so the lookup runs as an unprivileged user.
  // The callback hands back only a Status, so an unexpected kind travels as the error text. Where
  // the user cannot be switched, the test is skipped.
  auto seen = files::run_as_nobody([&] {
    ImageFile file = find_image_file("locked.png", lib.docs + "/notes.md");
    if (file.kind == ImageFileKind::not_image) return Status(success());
    return Status(fail(std::string(image_file_kind_name(file.kind))));
  });
  if (!seen.ran) GTEST_SKIP() << seen.problem;
  EXPECT_TRUE(seen.ok) << seen.error;
}

struct Saved {
  Result<std::string> name;
  std::string folder;
};

// Checks the chosen name, the written bytes and that existing files keep their content. The
// returned value is the bare file name, without the assets folder.
TEST(SaveImage, WritesBesideTheDocumentUnderAReadableUniqueName) {
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::string> existing;  // already in assets/
    std::string chosen;
  };
  // Only the last path component counts, so ../../escape.png stays in assets. A run of unsuitable
  // characters becomes one hyphen and none is left at the end: "My Screenshot (1)" gives
  // My-Screenshot-1. A missing extension comes from the content, so scan with JPEG bytes becomes
  // scan.jpg. With map.png and map-1.png taken, the next free number gives map-2.png.
  const std::vector<Case> cases = {
      {"map.png", kPng, {}, "map.png"},
      {"map.png", kPng, {"map.png"}, "map-1.png"},
      {"map.png", kPng, {"map.png", "map-1.png"}, "map-2.png"},
      {"image-20260101-120000.png", kPng, {}, "image-20260101-120000.png"},
      {"My Screenshot (1).png", kPng, {}, "My-Screenshot-1.png"},
      {"bär grün.jpg", kJpeg, {}, "bär-grün.jpg"},
      {"../../escape.png", kPng, {}, "escape.png"},
      {".hidden.gif", kGif, {}, "hidden.gif"},
      {"", kPng, {}, "image.png"},
      {"scan", kJpeg, {}, "scan.jpg"},
      {"drawing", kSvg, {}, "drawing.svg"},
      {"a#b?c%d[e].webp", kWebp, {}, "a-b-c-d-e.webp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row, since a map.png left by an earlier row would change the number
    // the next one gets.
    TempDir dir;
    files::make_dir(dir / "assets");
    for (const std::string& name : c.existing) files::write_file(dir / ("assets/" + name), "old");
    auto saved = save_image(dir.path(), c.name, base64(c.bytes));
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved.value(), c.chosen);
    EXPECT_EQ(files::read_file(dir / ("assets/" + c.chosen)), c.bytes);
    for (const std::string& name : c.existing) {
      EXPECT_EQ(files::read_file(dir / ("assets/" + name)), "old") << "overwritten: " << name;
    }
  }
}

TEST(SaveImage, MakesTheAssetsFolderWhenMissing) {
  TempDir dir;
  auto saved = save_image(dir.path(), "first.png", base64(kPng));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_TRUE(files::is_dir(dir / "assets"));
  EXPECT_EQ(files::read_file(dir / "assets/first.png"), kPng);
}

TEST(SaveImage, RefusalsNameTheTargetAndWriteNothing) {
  TempDir dir;
  const std::string target = dir / "assets/shot.png";
  // Just over the limit: with 50 MiB, or 52428800 bytes, this gives 17476267 groups of four
  // characters, which decode to 52428801 bytes. The text is valid base64 but no image, so the
  // expected message also shows that size is judged before content.
  std::string too_big(((kMaxImageBytes + 3) / 3) * 4, 'A');
  struct Case {
    std::string data;
    std::string error;
  };
  // In QUJD= a complete group of four is followed by a stray padding sign, which must be refused
  // and not ignored. The last row is HTML around an svg element, refused like the page in the
  // library.
  const std::vector<Case> cases = {
      {too_big, "Cannot save " + target + ": the image is larger than the limit of 50 MiB"},
      {"not base64!", "Cannot save " + target + ": the image data is not valid base64"},
      {"QUJD=", "Cannot save " + target + ": the image data is not valid base64"},
      {base64("hello, plain text\n"),
       "Cannot save " + target + ": not a PNG, JPEG, GIF, WebP, AVIF, BMP or SVG image"},
      {base64("<html><svg></svg></html>"),
       "Cannot save " + target + ": not a PNG, JPEG, GIF, WebP, AVIF, BMP or SVG image"},
  };
  for (const Case& c : cases) {
    auto saved = save_image(dir.path(), "shot.png", c.data);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), c.error);
  }
  // Must come before the successful save below, which creates the folder. Here it shows that a
  // refused image does not even leave an empty assets folder behind.
  EXPECT_FALSE(files::exists_nofollow(dir / "assets"));

  // Just at the limit is still written.
  std::string at_limit = kPng + std::string(kMaxImageBytes - kPng.size(), '\0');
  // The PNG is padded with zeros to exactly the limit, so the bound is inclusive. The trailing
  // zeros do not stop it from being recognized.
  auto saved = save_image(dir.path(), "big.png", base64(at_limit));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(files::stat_of(dir / "assets/big.png").st_size, static_cast<off_t>(kMaxImageBytes));
}

TEST(SaveImage, FileSystemFailuresAreReportedWithTheSystemText) {
  TempDir dir;
  files::write_file(dir / "assets", "a file where the folder should be");
  auto saved = save_image(dir.path(), "x.png", base64(kPng));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(),
            "Cannot save " + (dir / "assets/x.png") + ": Not a directory (os error 20)");

  // Only the assets folder is created on demand. A missing document folder is an error and is not
  // made along with it.
  auto no_folder = save_image(dir / "missing", "x.png", base64(kPng));
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error(), "Cannot save " + (dir / "missing/assets/x.png") +
                                   ": No such file or directory (os error 2)");

  TempDir locked;
  files::make_dir(locked / "assets", 0555);
  // Mode 0555 denies writing to ordinary users but not to root, hence the change of user. Unlike
  // the test of the unreadable image, this one fails if the change is not possible.
  auto refused = files::run_as_nobody([&] {
    auto result = save_image(locked.path(), "x.png", base64(kPng));
    if (result) return Status(success());
    return Status(fail(result.error()));
  });
  ASSERT_TRUE(refused.ran) << refused.problem;
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error,
            "Cannot save " + (locked / "assets/x.png") + ": Permission denied (os error 13)");
}

// Without a folder there is no target path to report, so the message carries only the image's
// name.
TEST(SaveImage, UntitledDocumentHasNoFolderToWriteInto) {
  auto saved = save_image("", "x.png", base64(kPng));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Cannot save x.png: the document has no folder yet");
}

}  // namespace
}  // namespace penrill::images

namespace penrill::images {
namespace {

TEST(ImageDataUrl, EncodesImagesOnlyWithTheirTypeFromTheContent) {
  Library lib;
  auto png = image_data_url(lib.docs + "/img/map.png");
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(png.value(), "data:image/png;base64," + base64(kPng));
  auto svg = image_data_url(lib.docs + "/long.svg");
  ASSERT_TRUE(svg) << svg.error();
  EXPECT_EQ(svg.value(), "data:image/svg+xml;base64," + base64(kSvgAfterProlog));

  struct Case {
    std::string path;
    std::string error;
  };
  // The relative path is refused although the library holds such a file, because no document is
  // given to resolve it against. The length 12 keeps the part after the NUL byte; without it the
  // string would be the ordinary absolute path /tmp/a.
  const std::vector<Case> refused = {
      {lib.docs + "/notes.png", "not an image"},
      {lib.docs + "/folder.png", "not a regular file"},
      {lib.docs + "/pipe.png", "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {"/etc/passwd", "not an image"},
      {lib.docs + "/missing.png", "No such file or directory"},
      {"img/map.png", "the image path is not absolute"},
      {std::string("/tmp/a\0b.png", 12), "the image path is not absolute"},
  };
  for (const Case& c : refused) {
    auto url = image_data_url(c.path);
    ASSERT_FALSE(url) << c.path;
    // Every refusal has the same opening, and the particular reason is looked for anywhere after
    // it.
    EXPECT_TRUE(url.error().starts_with("Cannot embed ")) << url.error();
    EXPECT_NE(url.error().find(c.error), std::string::npos) << c.path << ": " << url.error();
  }
}

TEST(ImageDataUrl, RefusesImagesAboveTheLimit) {
  TempDir root;
  std::string big = root / "big.png";
  // The file starts as a valid PNG and exceeds the limit by the 69 bytes of that PNG, so only its
  // size can be the reason for the refusal.
  files::write_file(big, kPng + std::string(kMaxImageBytes, '\0'));
  auto url = image_data_url(big);
  ASSERT_FALSE(url);
  EXPECT_NE(url.error().find("larger than the limit of 50 MiB"), std::string::npos) << url.error();
}

// The outcomes of copying `addresses` from the library's document folder.
std::vector<std::string> outcomes(const Result<std::vector<ImageCopy>>& copies) {
  // The copies must hold a value, so callers assert that first. The names keep the order of the
  // copies, which lets a whole run be compared with one list.
  std::vector<std::string> names;
  for (const ImageCopy& copy : copies.value()) names.emplace_back(copy_outcome_name(copy.outcome));
  return names;
}

TEST(CopyImages, CopiesImagesBelowTheOldFolderToTheSamePlaceAndNothingElse) {
  Library lib;
  std::string target = lib.root / "new";
  files::make_dir(target);
  files::make_dir(target + "/img");
  files::write_file(target + "/old.bmp", kBmp);               // the same bytes
  files::write_file(target + "/plain.svg", "mine, keep me");  // a different file
  // Addresses are decoded before use, so with%20space.webp finds the file with a space. The
  // address img/../../shared/up.jpg leaves the old folder once the dots are resolved, while an
  // absolute address below that folder is copied like a relative one.
  const std::vector<std::string> addresses = {
      "img/map.png",
      "./with%20space.webp",
      "old.bmp",
      "plain.svg",
      "notes.png",
      "folder.png",
      "pipe.png",
      "missing.png",
      "../shared/up.jpg",
      "img/../../shared/up.jpg",
      lib.docs + "/photo.avif",
      "img%00.png",
      "https://example.org/x.png",
  };
  auto copies = copy_images(lib.docs, target, addresses);
  ASSERT_TRUE(copies) << copies.error();
  // One outcome for each address, in the order given. A file already there with the same bytes is
  // "present", one with other bytes is "occupied" and stays untouched. Remote addresses are
  // reported as "not-image".
  EXPECT_EQ(outcomes(copies),
            (std::vector<std::string>{"copied", "copied", "present", "occupied", "not-image",
                                      "not-image", "not-image", "missing", "outside", "outside",
                                      "copied", "not-image", "not-image"}));
  EXPECT_EQ(files::read_file(target + "/img/map.png"), kPng);
  EXPECT_EQ(files::read_file(target + "/with space.webp"), kWebp);
  EXPECT_EQ(files::read_file(target + "/photo.avif"), kAvif);
  EXPECT_EQ(files::read_file(target + "/plain.svg"), "mine, keep me");
  EXPECT_FALSE(files::exists_nofollow(target + "/notes.png"));
  EXPECT_FALSE(files::exists_nofollow(target + "/folder.png"));
  EXPECT_FALSE(files::exists_nofollow(target + "/pipe.png"));
  EXPECT_FALSE(files::exists_nofollow(lib.root / "shared/shared"));
  // Directory listings come in no fixed order, so they are sorted before comparing. The full list
  // shows that nothing new appeared beside the two folders.
  std::vector<std::string> top = files::raw_names(lib.root.path());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"My Pictures", "docs", "new", "shared"}));
}

TEST(CopyImages, NeverWritesThroughALinkInTheNewFolder) {
  Library lib;
  std::string target = lib.root / "new";
  std::string elsewhere = lib.root / "elsewhere";
  files::make_dir(target);
  files::make_dir(elsewhere);
  // A folder link and a file link where the copies would go.
  files::make_symlink(elsewhere, target + "/img");
  // The link points to a file that does not exist. A check that follows links would find the name
  // free, and an ordinary write would then create the file in elsewhere. The link itself has to
  // count as occupying the name.
  files::make_symlink(elsewhere + "/photo.avif", target + "/photo.avif");
  auto copies = copy_images(lib.docs, target, {"img/map.png", "photo.avif"});
  ASSERT_TRUE(copies) << copies.error();
  EXPECT_EQ(outcomes(copies), (std::vector<std::string>{"failed", "occupied"}));
  EXPECT_TRUE(files::raw_names(elsewhere).empty());
}

TEST(CopyImages, RefusesFoldersThatAreNoPaths) {
  Library lib;
  EXPECT_FALSE(copy_images("", lib.root / "new", {"img/map.png"}));
  // The length 8 keeps the NUL byte and the y after it; cut at the NUL, this would be the valid
  // path /tmp/x. Such a folder fails the call as a whole instead of giving an outcome for each
  // address.
  EXPECT_FALSE(copy_images(lib.docs, std::string("/tmp/x\0y", 8), {"img/map.png"}));
  EXPECT_FALSE(files::exists_nofollow(lib.root / "new"));
}

}  // namespace
}  // namespace penrill::images
