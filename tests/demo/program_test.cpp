// The built program on a real X server, started with an archive on its
// command line and captured; and what `cmake --install` puts in place.
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// Assembles the four bytes at At into one unsigned value, most significant byte first. Nothing
// here checks bounds, so the caller must already know that At + 4 lies within B.
uint32_t Be32(const QByteArray& B, qsizetype At) {
  const auto* P = reinterpret_cast<const uint8_t*>(B.constData() + At);
  return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3];
}

// An X window dump of a true-colour screen, 24 or 32 bits per pixel.
QImage ReadXwd(const std::string& Path) {
  // Every way this can fail returns a null QImage, which the callers catch with isNull. That
  // covers a file that will not open, one too short for its header, an unsupported pixel layout,
  // and rows that would run past the end of the file.
  QFile F(QString::fromStdString(Path));
  if (!F.open(QIODevice::ReadOnly)) return {};
  const QByteArray B = F.readAll();
  // At least 100 bytes are needed so that every fixed header field read below lies inside the
  // buffer. The last of those fields starts at offset 76.
  if (B.size() < 100) return {};
  const uint32_t HeaderSize = Be32(B, 0), Version = Be32(B, 4), Width = Be32(B, 16),
                 Height = Be32(B, 20), ByteOrder = Be32(B, 28), Bpp = Be32(B, 44),
                 Stride = Be32(B, 48), Red = Be32(B, 56), Green = Be32(B, 60), Blue = Be32(B, 64),
                 Colors = Be32(B, 76);
  // Only version 7 dumps are decoded, at 24 or 32 bits per pixel, with red, green and blue masks
  // on the high, middle and low byte. Any other dump gives a null image instead of wrong colours.
  if (Version != 7 || (Bpp != 24 && Bpp != 32) || Red != 0xFF0000 || Green != 0xFF00 ||
      Blue != 0xFF || Width == 0)
    return {};
  // Rows may be padded beyond Width pixels.
  const uint32_t Bytes = Bpp / 8;
  // Pixel rows begin after the header and a colour table of Colors entries of 12 bytes each. For
  // example, a 100-byte header with 256 colours puts the first row at 100 + 3072 = 3172.
  const qsizetype Data = qsizetype(HeaderSize) + qsizetype(Colors) * 12;
  // The dump is refused if Height rows of Stride bytes would run past the file, or if a row is too
  // short for Width pixels. For example, 1024 pixels at 4 bytes each need a stride of at least
  // 4096.
  if (Data + qsizetype(Stride) * Height > B.size() || Stride < Width * Bytes) return {};
  QImage Img(int(Width), int(Height), QImage::Format_RGB32);
  for (uint32_t Y = 0; Y < Height; ++Y) {
    const auto* Row =
        reinterpret_cast<const uint8_t*>(B.constData() + Data + qsizetype(Y) * Stride);
    for (uint32_t X = 0; X < Width; ++X) {
      const uint8_t* P = Row + X * Bytes;
      // When ByteOrder is 0, the first byte of a pixel is the low (blue) byte; otherwise the last
      // byte is. Either way V comes out as 0xRRGGBB, for both 3-byte and 4-byte pixels.
      const uint32_t V = ByteOrder == 0
                             ? uint32_t(P[0]) | P[1] << 8 | P[2] << 16
                             : uint32_t(P[Bytes - 1]) | P[Bytes - 2] << 8 | P[Bytes - 3] << 16;
      // The top byte is forced to 0xFF because Format_RGB32 expects it there. Whatever the fourth
      // byte of a 32-bit pixel held is dropped.
      Img.setPixel(int(X), int(Y), 0xFF000000u | (V & 0xFFFFFF));
    }
  }
  return Img;
}

// Pixel rows of Area that hold dark (text) pixels; backgrounds are light.
int RowsWithText(const QImage& Img, const QRect& Area) {
  // Each pixel row of Area counts once if any pixel in it has a gray level below 144, so one line
  // of text about ten pixels tall adds about ten. Area is in Img's coordinates and must lie inside
  // it.
  int Rows = 0;
  for (int Y = Area.top(); Y <= Area.bottom(); ++Y) {
    bool Dark = false;
    for (int X = Area.left(); X <= Area.right() && !Dark; ++X) Dark = qGray(Img.pixel(X, Y)) < 144;
    Rows += Dark;
  }
  return Rows;
}

// Runs the built program under xvfb-run with an archive path as its argument, then captures the
// window tree and a screen dump. It checks the window's caption, width and centring, and checks
// that text is drawn in the list, the totals and the file spec.
TEST(DemoProgram, StartsOnAnXServerAndListsTheArchiveNamedOnItsCommandLine) {
  SKIP_WITHOUT_TOOL("xvfb-run");
  SKIP_WITHOUT_TOOL("xwd");
  SKIP_WITHOUT_TOOL("xwininfo");
  TScratchDir Dir;
  fs::create_directory(Dir.Path() / "home");
  // Enough GIF rows to fill the list, and a text file that gets none.
  std::vector<TZipEntrySpec> Entries;
  // Fourteen GIF entries of 100, 200, … 1400 bytes, each filled with its own index, give enough
  // rows to fill the list's visible height.
  for (int I = 1; I <= 14; ++I)
    Entries.push_back({.Name = "picture" + std::to_string(I) + ".gif",
                       .Data = std::vector<uint8_t>(size_t(100 * I), uint8_t(I))});
  // notes.txt does not pass the stored *.gif file spec, so it should add no row. It lets the test
  // see the filter working on the real program.
  Entries.push_back({.Name = "notes.txt", .Data = {'n'}});
  const std::string Zip = Dir / "rows.zip";
  WriteFileBytes(Zip, BuildZip(Entries, "shown in the memo"));

  // The program draws on the X server, not on the tests' offscreen platform.
  WriteFileText(Dir / "run.sh", R"(D="$1"; Z="$2"
unset QT_QPA_PLATFORM
HOME="$D/home" "$3" "$Z" 2>"$D/stderr.txt" & pid=$!
i=0
while [ $i -lt 100 ] && ! xwininfo -root -tree 2>/dev/null | grep -qF "$Z"; do
  sleep 0.1; i=$((i+1))
done
sleep 1
xwininfo -root -tree > "$D/tree.txt"
xwd -root -silent > "$D/shot.xwd"
kill -0 $pid && echo alive > "$D/alive.txt"
kill $pid
wait $pid
)");
  // The script receives the scratch folder, the archive and the program as $1 to $3. It polls
  // xwininfo up to 100 times, 0.1 s apart, for a window whose tree line contains the archive path.
  // It then waits one more second for drawing before it records the tree and the dump.
  const std::string Cmd = "xvfb-run -a -s '-screen 0 1024x768x24' sh " +
                          ShellQuote(Dir / "run.sh") + " " + ShellQuote(Dir.Path().string()) + " " +
                          ShellQuote(Zip) + " " + ShellQuote(KIVZIP_DEMO_PATH);
  // The exit status is ignored. The outcome is judged only by the files the script leaves behind,
  // and alive.txt exists only if the program was still running when it was captured.
  RunCommand(Cmd + " >/dev/null 2>&1");
  EXPECT_TRUE(fs::exists(Dir / "alive.txt")) << "the program ended before it was closed";

  // The window's caption is the archive's path once it has been listed.
  std::string Tree;
  RunCommand("cat " + ShellQuote(Dir / "tree.txt"), &Tree);
  // Matches the tree line of the window titled with the archive path and carrying the class pair
  // the program sets. Groups 1 to 4 are width, height, x and y, which QRect below takes in x, y,
  // width, height order.
  const QRegularExpression Line(
      QRegularExpression::escape(QString::fromStdString(Zip)) +
      R"(": \("kivzip-demo" "TKivZip Demo"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))");
  const QRegularExpressionMatch M = Line.match(QString::fromStdString(Tree));
  ASSERT_TRUE(M.hasMatch()) << Tree;
  const QRect Window(M.captured(3).toInt(), M.captured(4).toInt(), M.captured(1).toInt(),
                     M.captured(2).toInt());
  // 581 is the designed client width, the same number window_test checks for the central widget.
  EXPECT_EQ(Window.width(), 581);

  const QImage Shot = ReadXwd(Dir / "shot.xwd");
  ASSERT_FALSE(Shot.isNull());
  Shot.save(QStringLiteral(KIVZIP_BINARY_DIR "/tests/demo/kivzip-demo-screenshot.png"));
  // The window must lie wholly on the screen, so Shot.copy returns real pixels and not padding.
  ASSERT_TRUE(Shot.rect().contains(Window));
  // Centred on the screen.
  EXPECT_LE(std::abs(Window.center().x() - Shot.rect().center().x()), 2);
  EXPECT_LE(std::abs(Window.center().y() - Shot.rect().center().y()), 2);

  const QImage Win = Shot.copy(Window);
  // Samples every second pixel in both directions. A blank window, or one in a single flat colour,
  // gives only a few distinct values.
  QSet<QRgb> Colours;
  for (int Y = 0; Y < Win.height(); Y += 2)
    for (int X = 0; X < Win.width(); X += 2) Colours.insert(Win.pixel(X, Y));
  EXPECT_GT(Colours.size(), 8) << "the window is blank";

  // Rows fill the list below its header, in the FileName column.
  const int Menu = Window.height() - 284;
  // Menu is how much taller the window is than the 284-pixel client area, so Menu + y maps a
  // designed client y to a window y. Names covers 120 pixel rows of the first column just below
  // the header, and more than 40 text rows there means several list rows were drawn.
  const QRect Names(4, Menu + 30, 90, 120);
  EXPECT_GT(RowsWithText(Win, Names), 40);
  // Menu + 236 is the top of the totals list in the designed layout. The extra 20 skips its header
  // to reach the totals row.
  EXPECT_GT(RowsWithText(Win, QRect(8, Menu + 236 + 20, 200, 18)), 3) << "no totals row";
  // The active window shows the file spec after its label.
  EXPECT_GT(RowsWithText(Win, QRect(88, Menu + 176, 137, 16)), 3) << "no file spec";
}

// Client-area geometry of one window as xwininfo -id reports it.
QRect ParseXwininfo(const std::string& Text) {
  // Each field is found with its own pattern, and a missing one gives -1. An empty or missing info
  // file therefore yields a width of -1, which the ASSERT_GT on the width catches.
  const QString T = QString::fromStdString(Text);
  auto Field = [&](const char* Name) {
    const QRegularExpressionMatch M =
        QRegularExpression(QString::fromLatin1(Name) + R"(:\s+(-?\d+))").match(T);
    return M.hasMatch() ? M.captured(1).toInt() : -1;
  };
  return QRect(Field("Absolute upper-left X"), Field("Absolute upper-left Y"), Field("Width"),
               Field("Height"));
}

// Under a window manager the user resizes the window: bigger, then smaller
// than it can go. The totals and the comment stay in sight at the bottom.
TEST(DemoProgram, ResizedUnderAWindowManagerKeepsTotalsAndCommentInSight) {
  // All six tools are needed: the X server, the dump and info readers, a window manager, the tool
  // that moves and resizes the window, and the property reader used to wait for the window
  // manager.
  for (const char* Tool : {"xvfb-run", "xwd", "xwininfo", "openbox", "xdotool", "xprop"})
    SKIP_WITHOUT_TOOL(Tool);
  TScratchDir Dir;
  fs::create_directory(Dir.Path() / "home");
  std::vector<TZipEntrySpec> Entries;
  // Sixty rows are more than the list can show even at the largest size asked for, so the list is
  // full at every size.
  for (int I = 1; I <= 60; ++I)
    Entries.push_back({.Name = "picture" + std::to_string(I) + ".gif",
                       .Data = std::vector<uint8_t>(size_t(100 * I), uint8_t(I))});
  const std::string Zip = Dir / "rows.zip";
  WriteFileBytes(Zip, BuildZip(Entries, "shown in the memo"));

  // The script starts openbox and waits until the root window names a supporting window manager,
  // then starts the program and searches for its visible window by a title ending in rows.zip.
  // After moving the window it records win0.txt, then for each of two sizes asks for a resize,
  // waits, and records winN.txt and shotN.xwd.
  WriteFileText(Dir / "run.sh", R"(D="$1"; Z="$2"
unset QT_QPA_PLATFORM
openbox --sm-disable >/dev/null 2>&1 & wm=$!
i=0
while [ $i -lt 100 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  sleep 0.1; i=$((i+1))
done
HOME="$D/home" "$3" "$Z" 2>"$D/stderr.txt" & pid=$!
i=0; id=
while [ $i -lt 100 ] && [ -z "$id" ]; do
  sleep 0.1; i=$((i+1))
  id=$(xdotool search --onlyvisible --name "rows\.zip$" 2>/dev/null | head -n 1)
done
sleep 1
xdotool windowmove "$id" 20 40
sleep 0.5
xwininfo -id "$id" > "$D/win0.txt"
n=0
for size in "1000 700" "300 180"; do
  n=$((n+1))
  xdotool windowsize "$id" $size
  sleep 1
  xwininfo -id "$id" > "$D/win$n.txt"
  xwd -root -silent > "$D/shot$n.xwd"
done
kill $pid
wait $pid
kill $wm
)");
  const std::string Cmd = "xvfb-run -a -s '-screen 0 1280x1024x24' sh " +
                          ShellQuote(Dir / "run.sh") + " " + ShellQuote(Dir.Path().string()) + " " +
                          ShellQuote(Zip) + " " + ShellQuote(KIVZIP_DEMO_PATH);
  // The exit status is ignored here too. If no window was found, win0.txt parses to width -1 and
  // the ASSERT just below reports it.
  RunCommand(Cmd + " >/dev/null 2>&1");
  // Info(N) reads and parses the geometry that the script saved after step N.
  auto Info = [&](int N) {
    std::string T;
    RunCommand("cat " + ShellQuote(Dir / ("win" + std::to_string(N) + ".txt")), &T);
    return ParseXwininfo(T);
  };
  const QRect Start = Info(0);
  ASSERT_GT(Start.width(), 0) << "the window did not appear";
  EXPECT_EQ(Start.width(), 581);
  // This is the height above the client area, taken while the window still has its designed client
  // height.
  const int Menu = Start.height() - 284;
  // Guards against a geometry that parsed but makes no sense, before every offset below depends on
  // Menu.
  ASSERT_GT(Menu, 10);

  const struct {
    int N;
    QSize Asked;
  } Cases[] = {{1, {1000, 700}}, {2, {300, 180}}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.N);
    const QRect Window = Info(C.N);
    const QImage Shot = ReadXwd(Dir / ("shot" + std::to_string(C.N) + ".xwd"));
    ASSERT_FALSE(Shot.isNull());
    Shot.save(QStringLiteral(KIVZIP_BINARY_DIR "/tests/demo/kivzip-demo-resized-%1.png").arg(C.N));
    ASSERT_TRUE(Shot.rect().contains(Window));
    // The window manager keeps to the window's smallest size.
    EXPECT_EQ(Window.width(), std::max(C.Asked.width(), 581));
    EXPECT_GE(Window.height(), std::max(C.Asked.height(), Menu + 200));
    const QImage Win = Shot.copy(Window);
    // Dh is how much taller the client area is than its designed 284 pixels; every part anchored
    // to the bottom moves down by it. For example, with Menu 20 and a window height of 700, Dh =
    // 700 − 20 − 284 = 396.
    const int Dh = Window.height() - Menu - 284;
    EXPECT_GT(RowsWithText(Win, QRect(12, Menu + 216 + Dh, 84, 14)), 3) << "no totals caption";
    EXPECT_GT(RowsWithText(Win, QRect(8, Menu + 236 + Dh + 20, 200, 18)), 3) << "no totals row";
    EXPECT_GT(RowsWithText(Win, QRect(240, Menu + 168 + Dh, 97, 14)), 3) << "no comment caption";
    EXPECT_GT(RowsWithText(Win, QRect(244, Menu + 190 + Dh, 200, 16)), 3) << "no comment";
    // The list shows rows down to just above the totals.
    EXPECT_GT(RowsWithText(Win, QRect(4, Menu + 157 + Dh - 30, 90, 24)), 3)
        << "list does not reach down";
  }
}

// Installs the build tree into a scratch prefix with cmake --install. It then checks the program,
// the icon, the desktop entry's key lines and MIME types, and the MIME package's glob patterns.
TEST(DemoProgram, InstallPutsTheProgramItsDesktopEntryAndMimeTypesInPlace) {
  TScratchDir Prefix;
  std::string Out;
  ASSERT_EQ(RunCommand(std::string(KIVZIP_CMAKE_COMMAND) + " --install " +
                           ShellQuote(KIVZIP_BINARY_DIR) + " --prefix " +
                           ShellQuote(Prefix.Path().string()) + " 2>&1",
                       &Out),
            0)
      << Out;
  const fs::path P = Prefix.Path();
  EXPECT_TRUE(fs::exists(P / "bin/kivzip-demo"));
  EXPECT_TRUE(fs::exists(P / "share/pixmaps/kivzip-demo.xpm"));

  // The desktop entry is read as bytes and turned into a QString as UTF-8. The line checks below
  // rely on its lines ending in \n.
  const auto Desktop = ReadFileBytes((P / "share/applications/kivzip-demo.desktop").string());
  const QString Entry =
      QString::fromUtf8(reinterpret_cast<const char*>(Desktop.data()), qsizetype(Desktop.size()));
  EXPECT_TRUE(Entry.startsWith("[Desktop Entry]\n"));
  EXPECT_TRUE(Entry.contains("\nExec=kivzip-demo %f\n"));
  EXPECT_TRUE(Entry.contains("\nType=Application\n"));
  const QRegularExpressionMatch Types = QRegularExpression("\nMimeType=([^\n]*)\n").match(Entry);
  ASSERT_TRUE(Types.hasMatch());
  // The MimeType value is split on ';' with empty pieces dropped, so a trailing ';' does not count
  // as an empty type.
  const QStringList Listed = Types.captured(1).split(';', Qt::SkipEmptyParts);
  for (const char* T :
       {"application/zip", "application/x-arj", "application/x-lha", "application/x-arc",
        "application/vnd.rar", "application/x-ms-dos-executable"})
    EXPECT_TRUE(Listed.contains(T)) << T;

  // The added MIME description is well formed and names ARC and PAK files.
  QFile Xml(QString::fromStdString((P / "share/mime/packages/kivzip-demo.xml").string()));
  ASSERT_TRUE(Xml.open(QIODevice::ReadOnly));
  QXmlStreamReader R(&Xml);
  QStringList Globs;
  // Collects the pattern attribute of every glob element anywhere in the file. The check expects
  // exactly these two patterns, in this order.
  while (!R.atEnd())
    if (R.readNext() == QXmlStreamReader::StartElement && R.name() == QStringLiteral("glob"))
      Globs << R.attributes().value("pattern").toString();
  EXPECT_FALSE(R.hasError()) << R.errorString().toStdString();
  EXPECT_EQ(Globs, QStringList({"*.arc", "*.pak"}));
  // Where the desktop's tools exist, the install refreshed the database.
  if (HaveTool("update-mime-database")) {
    // globs2 is checked only where update-mime-database exists, since only then can the install
    // have rebuilt the database.
    std::string Globs2;
    RunCommand("cat " + ShellQuote((P / "share/mime/globs2").string()), &Globs2);
    EXPECT_NE(Globs2.find("application/x-arc:*.arc"), std::string::npos) << Globs2;
  }
}

} // namespace
