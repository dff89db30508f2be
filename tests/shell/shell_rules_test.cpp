// Small rules of the shell: which links leave the app, theme words, zoom steps, download names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/download_path.h"
#include "shell/page_zoom.h"
#include "shell/platform.h"
#include "shell/theme.h"
#include "tests/support/temp_folder.h"

namespace fendix::shell {
namespace {

TEST(LinksLeavingTheApp, PrimaryClicksOnNewWindowOrModifiedLinksToWebMailOrPhone) {
  // A link goes outside when all of these hold: it is a clicked link, the button is 1, neither Alt
  // nor Super is held, the scheme is http, https, mailto or tel in either case, and a new window
  // is asked for by the link itself or by Control or Shift.
  struct Case {
    bool newWindow, link;
    unsigned button;
    bool control, shift, altOrSuper;
    const char* url;
    bool outside;
  } cases[] = {
      {true, true, 1, false, false, false, "https://example.org/", true},
      {true, true, 1, false, false, false, "HTTP://example.org/", true},
      {true, true, 1, false, false, false, "mailto:a@b.fr", true},
      {true, true, 1, false, false, false, "tel:+33100000000", true},
      {false, true, 1, true, false, false, "https://example.org/", true},   // Control held
      {false, true, 1, false, true, false, "https://example.org/", true},   // Shift held
      {false, true, 1, false, false, false, "https://example.org/", false}, // plain link: followed
      {true, true, 1, false, false, true, "https://example.org/", false},   // Alt or Super held
      {true, true, 2, false, false, false, "https://example.org/", false},  // middle button
      {true, false, 0, false, false, false, "https://example.org/", false}, // window.open, no click
      {true, true, 1, false, false, false, "fendix://app/x", false},
      {true, true, 1, false, false, false, "file:///etc/passwd", false},
      {true, true, 1, false, false, false, "javascript:alert(1)", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(opensOutside(c.newWindow, c.link, c.button, c.control, c.shift, c.altOrSuper, c.url), c.outside)
        << c.url << " button " << c.button;
}

TEST(ThemeWords, OnlyLightIsLight) {
  EXPECT_EQ(themeFromStored("light"), "light");
  // The match is exact, so an absent value, an empty one and "Light" with a capital all fall back
  // to dark.
  for (std::optional<std::string> other : {std::optional<std::string>(), std::optional<std::string>("Light"),
                                           std::optional<std::string>(""), std::optional<std::string>("clair")})
    EXPECT_EQ(themeFromStored(other), "dark");
}

TEST(PageZoom, StepsStopAtTheEndsAndOnlyAStepIsRemembered) {
  EXPECT_EQ(zoomIn(1.0), 1.1);
  EXPECT_EQ(zoomOut(1.0), 0.9);
  EXPECT_EQ(zoomIn(1.05), 1.1);  // between two steps: the next one
  EXPECT_EQ(zoomOut(1.05), 1.0);
  // 3.0 and 0.5 are the ends of the range: a further step returns the same level.
  EXPECT_EQ(zoomIn(3.0), 3.0);
  EXPECT_EQ(zoomOut(0.5), 0.5);

  test::TempFolder data;
  PreferenceStore store(data.path());
  saveZoom(store, 1.25);
  EXPECT_EQ(store.get(kZoomKey), "1.25");
  EXPECT_EQ(readZoom(store), 1.25);
  // Level 1.0 is kept as the absence of the key, which reads back as 1.0.
  saveZoom(store, 1.0);
  EXPECT_FALSE(store.get(kZoomKey).has_value());
  // Being a number within the range is not enough: "1.3" is refused because it is not one of the
  // steps, and "1.25x" because text follows the number.
  for (const char* stored : {"", "abc", "1.25x", "0", "-1", "1.3", "100", "nan", "inf"})
    EXPECT_EQ(zoomFromStored(std::string(stored)), 1.0) << stored;
  EXPECT_EQ(zoomFromStored(std::nullopt), 1.0);
  EXPECT_EQ(zoomFromStored(std::string("0.67")), 0.67);
}

TEST(DownloadNames, NeverOverwriteAndStayInTheFolder) {
  namespace fs = std::filesystem;
  // The process id keeps runs side by side apart, and the removal clears what an earlier process
  // with the same id may have left.
  fs::path dir = fs::temp_directory_path() / ("fendix-downloads-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  EXPECT_EQ(reserveDownloadPath(dir, "fendix-export.json"), dir / "fendix-export.json");  // folder created
  std::ofstream(dir / "fendix-export.json") << "kept";
  EXPECT_EQ(reserveDownloadPath(dir, "fendix-export.json"), dir / "fendix-export (1).json");
  // Nothing was written to "(1)" since the last call, yet it is taken: handing out a path also
  // reserves it, so two downloads started together cannot get the same one.
  EXPECT_EQ(reserveDownloadPath(dir, "fendix-export.json"), dir / "fendix-export (2).json");
  EXPECT_EQ(reserveDownloadPath(dir, "LISEZMOI"), dir / "LISEZMOI");
  EXPECT_EQ(reserveDownloadPath(dir, "LISEZMOI"), dir / "LISEZMOI (1)");
  EXPECT_EQ(reserveDownloadPath(dir, ".cache"), dir / ".cache");
  // A leading dot belongs to the name and starts no extension, so the number goes at the end, not
  // before ".cache".
  EXPECT_EQ(reserveDownloadPath(dir, ".cache"), dir / ".cache (1)");
  // Only the last component of a proposed name is used, which keeps the file in the folder.
  EXPECT_EQ(reserveDownloadPath(dir, "../../etc/passwd"), dir / "passwd");
  // ".." leaves no usable name, so a default one takes its place.
  EXPECT_EQ(reserveDownloadPath(dir, ".."), dir / "téléchargement");
  // Read back after all the reservations to show that none of them truncated the existing file.
  std::ifstream kept(dir / "fendix-export.json");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "kept");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace fendix::shell
