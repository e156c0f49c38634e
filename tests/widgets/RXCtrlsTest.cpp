// The glyph button: glyph pictures per state, the shared lists, pressing and
// grouping.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QPalette>

#include <array>
#include <memory>

#include "RXCtrls.h"
#include "WidgetTestSupport.h"

namespace {

// Every test picture is filled with this colour, so only the pixels set otherwise differ from it.
const QColor kMagenta(255, 0, 255);

QImage Picture(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(kMagenta);
  return image;
}

class SpeedButtonTest : public ::testing::Test {
protected:
  void SetUp() override { EnsureTestApplication(); }
  // A button on Form that counts its clicks.
  TRxSpeedButton* Button(int group = 0) {
    // Form is the parent, so Qt deletes each button together with Form at the end of the test.
    auto* b = new TRxSpeedButton(&form);
    b->SetGroupIndex(group);
    // Every click of any button made here adds to the one shared counter.
    b->OnClick = [this](TRxSpeedButton*) { ++clicks; };
    return b;
  }
  void Click(TRxSpeedButton* b) {
    // (5, 5) lies inside the button, so the press and release together make one click.
    MousePress(b, {5, 5});
    MouseRelease(b, {5, 5});
  }

  TestApplication app;
  QWidget form;
  int clicks = 0;
};

TEST(ButtonGlyph, PictureCountFromTheShape) {
  EnsureTestApplication();
  TRxButtonGlyph glyph;
  // The count follows width over height: 32 by 16 holds two pictures.
  glyph.SetGlyph(Picture(32, 16));
  EXPECT_EQ(glyph.NumGlyphs(), 2);
  // A picture six heights wide is expected to count as one picture, not six.
  glyph.SetGlyph(Picture(96, 16));
  EXPECT_EQ(glyph.NumGlyphs(), 1);
  glyph.SetGlyph(Picture(48, 16));
  EXPECT_EQ(glyph.NumGlyphs(), 3);
  glyph.SetGlyph(Picture(20, 16));  // no whole multiple: the count stays
  EXPECT_EQ(glyph.NumGlyphs(), 3);
  // The transparent colour comes from the bottom-left pixel, which is (0, 15) in a picture 16
  // high.
  QImage dark = Picture(16, 16);
  dark.setPixelColor(0, 15, Qt::black);
  glyph.SetGlyph(dark);
  EXPECT_EQ(glyph.TransparentColor, QColor(Qt::black));
}

TEST(ButtonGlyph, DisabledIsEmbossedAndInactiveIsGrey) {
  EnsureTestApplication();
  const QPalette pal = QApplication::palette();
  const QColor face = pal.color(QPalette::Button);
  QImage picture = Picture(4, 4);
  picture.setPixelColor(1, 1, QColor(255, 0, 0));
  picture.setPixelColor(2, 1, face);
  TRxButtonGlyph glyph;
  glyph.SetGlyph(picture);
  ASSERT_EQ(glyph.NumGlyphs(), 1);

  // When disabled, the red pixel and the face-coloured pixel both come out Dark, and the Light
  // pixel at (3, 2) lies one step down and right of (2, 1).
  const int disabledIndex = glyph.CreateButtonGlyph(rbsDisabled);
  const QImage& disabled = glyph.List()->Image(disabledIndex);
  EXPECT_EQ(disabled.pixel(1, 1), pal.color(QPalette::Dark).rgb());
  EXPECT_EQ(disabled.pixel(2, 1), pal.color(QPalette::Dark).rgb());
  EXPECT_EQ(disabled.pixel(3, 2), pal.color(QPalette::Light).rgb());
  // The magenta background ends up fully transparent.
  EXPECT_EQ(disabled.pixelColor(0, 0).alpha(), 0);

  const int inactiveIndex = glyph.CreateButtonGlyph(rbsInactive);
  const QImage& inactive = glyph.List()->Image(inactiveIndex);
  // Red's grey is the weight 77 of 256 applied to 255, which integer division makes 76.
  const int g = 77 * 255 / 256;
  EXPECT_EQ(inactive.pixel(1, 1), qRgb(g, g, g));
  // The face colour is left unchanged.
  EXPECT_EQ(inactive.pixel(2, 1), face.rgb());
  EXPECT_EQ(inactive.pixelColor(0, 0).alpha(), 0);

  const int upIndex = glyph.CreateButtonGlyph(rbsUp);
  const QImage& up = glyph.List()->Image(upIndex);
  EXPECT_EQ(up.pixel(1, 1), qRgb(255, 0, 0));
  // One picture serves up and down.
  EXPECT_EQ(glyph.CreateButtonGlyph(rbsDown), glyph.CreateButtonGlyph(rbsUp));
}

TEST(ButtonGlyph, EqualSizesShareOneList) {
  EnsureTestApplication();
  {
    // The pictures of a and b are 16 by 16 and share a list, while c's 12 by 12 picture gets a
    // list of its own.
    TRxButtonGlyph a, b, c;
    a.SetGlyph(Picture(16, 16));
    b.SetGlyph(Picture(32, 16));  // two pictures of 16 x 16
    c.SetGlyph(Picture(12, 12));
    a.CreateButtonGlyph(rbsUp);
    b.CreateButtonGlyph(rbsUp);
    b.CreateButtonGlyph(rbsDisabled);
    c.CreateButtonGlyph(rbsUp);
    ASSERT_NE(a.List(), nullptr);
    EXPECT_EQ(a.List(), b.List());
    EXPECT_NE(a.List(), c.List());
    // Three slots are used: a's up, b's up and b's disabled.
    EXPECT_EQ(a.List()->Count(), 3);
    // A new picture gives the slots back; they are used again.
    b.SetGlyph(Picture(16, 16));
    EXPECT_EQ(a.List()->Count(), 1);
    // The freed slot 1 is handed out again instead of a new one.
    EXPECT_EQ(b.CreateButtonGlyph(rbsUp), 1);
  }
  // Once the last glyph is destroyed, the cache of lists is gone.
  EXPECT_EQ(GlyphCache(), nullptr);
}

TEST_F(SpeedButtonTest, PressMoveOutAndReleaseDoesNotClick) {
  TRxSpeedButton* b = Button();
  MousePress(b, {5, 5});
  EXPECT_EQ(b->State(), rbsDown);
  // Moving off the button while it is pressed shows it up again, and the release outside does not
  // click.
  MouseMove(b, {50, 50});
  EXPECT_EQ(b->State(), rbsUp);
  MouseRelease(b, {50, 50});
  EXPECT_EQ(clicks, 0);
  Click(b);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(b->State(), rbsUp);
  EXPECT_FALSE(b->Down());  // never down without a group
  // A button in group 0 ignores SetDown as well.
  b->SetDown(true);
  EXPECT_FALSE(b->Down());
}

TEST_F(SpeedButtonTest, GroupKeepsOneButtonDown) {
  TRxSpeedButton* a = Button(1);
  TRxSpeedButton* b = Button(1);
  TRxSpeedButton* other = Button(2);
  // Other is in group 2, so clicks in group 1 leave it down.
  other->SetDown(true);
  Click(a);
  EXPECT_TRUE(a->Down());
  EXPECT_EQ(a->State(), rbsExclusive);
  Click(b);
  EXPECT_TRUE(b->Down());
  EXPECT_FALSE(a->Down());
  EXPECT_EQ(a->State(), rbsUp);
  EXPECT_TRUE(other->Down());
  // Without AllowAllUp the down button stays down, yet clicks.
  Click(b);
  EXPECT_TRUE(b->Down());
  // Three clicks so far: a, b, and b again.
  EXPECT_EQ(clicks, 3);
  // AllowAllUp passes to the group with the next button that goes down.
  a->SetAllowAllUp(true);
  a->SetDown(true);
  EXPECT_TRUE(b->AllowAllUp());
  Click(a);
  // With AllowAllUp, clicking the down button raises it and leaves the group with no button down.
  EXPECT_FALSE(a->Down());
  EXPECT_FALSE(b->Down());
}

TEST_F(SpeedButtonTest, DisabledButtonComesBackInItsState) {
  TRxSpeedButton* b = Button(1);
  b->SetDown(true);
  // While disabled, the button shows rbsDisabled but stays down.
  b->setEnabled(false);
  EXPECT_EQ(b->State(), rbsDisabled);
  Click(b);
  EXPECT_EQ(clicks, 0);
  b->setEnabled(true);
  // Once enabled again, it is drawn down again as group 1's exclusive button.
  EXPECT_EQ(b->State(), rbsExclusive);
}

TEST(SpeedButton, ModalResultEndsItsDialog) {
  EnsureTestApplication();
  QDialog dialog;
  auto* b = new TRxSpeedButton(&dialog);
  b->ModalResult = 7;
  bool clicked = false;
  b->OnClick = [&](TRxSpeedButton*) { clicked = true; };
  // open() shows the dialog without blocking, so the test goes on to press the button.
  dialog.open();
  MousePress(b, {3, 3});
  MouseRelease(b, {3, 3});
  // The click runs OnClick and closes the dialog with ModalResult as its result.
  EXPECT_EQ(dialog.result(), 7);
  EXPECT_TRUE(clicked);
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace

// A screen reader names the button by its caption, else by its accessible
// name or hint, and its press action clicks like the accelerator.
TEST_F(SpeedButtonTest, AScreenReaderNamesAndPressesTheButton) {
  // The columns are caption, accessible name, tooltip and the name a screen reader should speak;
  // "&Open" loses its accelerator mark, and "&&" stands for one literal "&".
  const std::array<const char*, 4> cases[] = {{"&Open", "", "", "Open"},
                                              {"Save && Quit", "", "", "Save & Quit"},
                                              {"", "Browse", "Pick", "Browse"},
                                              {"", "", "Pick", "Pick"}};
  for (const auto& [caption, name, hint, spoken] : cases) {
    TRxSpeedButton* b = Button();
    b->SetCaption(QString::fromUtf8(caption));
    b->setAccessibleName(QString::fromUtf8(name));
    b->setToolTip(QString::fromUtf8(hint));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
    EXPECT_EQ(a->role(), QAccessible::Button) << spoken;
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), spoken);
  }
  TRxSpeedButton* b = Button(1);
  QAccessibleActionInterface* action = QAccessible::queryAccessibleInterface(b)->actionInterface();
  ASSERT_NE(action, nullptr);
  // The press while enabled clicks once, and the press after disabling is ignored, so clicks ends
  // at 1.
  action->doAction(QAccessibleActionInterface::pressAction());
  b->setEnabled(false);
  action->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(clicks, 1);
}
