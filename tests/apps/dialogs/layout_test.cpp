// Both main dialogs against their templates: captions, texts, geometry in
// dialog units, tab order, icon, fonts that carry every Japanese text.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QRawFont>
#include <QTest>

#include "platform/qt/dialogtemplate.h"
#include "tests/apps/dialogs/dialogs.h"

namespace {

using qt_test::BastrelDialog;
using qt_test::KorvelDialog;

template <class T>
class LayoutTest : public ::testing::Test {};
using Dialogs = ::testing::Types<KorvelDialog, BastrelDialog>;
// Each TYPED_TEST below runs once per listed type, with TypeParam set to it.
TYPED_TEST_SUITE(LayoutTest, Dialogs);

// Pixels of a dialog unit count, rounded to nearest, from the font metrics.
int Px(int units, int base, int per) { return (units * base + per / 2) / per; }

TYPED_TEST(LayoutTest, ControlsCaptionAndSizeFollowTheTemplate) {
  typename TypeParam::Dialog dialog;
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(TypeParam::kCaption));

  const QFontMetrics metrics(dialog.font());
  // Average letter width, rounded to nearest: dividing 52 letters by 26 gives twice the average,
  // and adding 1 before halving rounds it. An advance of 338 gives 13, then 14 / 2 = 7 for an
  // average of 6.5.
  const int baseX =
      (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
  const int baseY = metrics.height();
  ASSERT_GT(baseX, 3);
  ASSERT_GT(baseY, 8);
  // Four horizontal units make one base width, eight vertical units one base height. With baseX 6,
  // Korvel's 241 units give (1446 + 2) / 4 = 362 pixels, which is 361.5 rounded up.
  const QSize size(Px(TypeParam::kWidth, baseX, 4), Px(TypeParam::kHeight, baseY, 8));
  // A modal frame: the size is fixed.
  EXPECT_EQ(dialog.minimumSize(), size);
  EXPECT_EQ(dialog.maximumSize(), size);

  for (const qt_test::ExpectedControl& c : TypeParam::Controls()) {
    SCOPED_TRACE(c.id);
    // Looked up as a plain QWidget, so a control of the wrong class is still found and fails at
    // its cast below instead.
    QWidget* widget = dialog.template findChild<QWidget*>(QString::number(c.id));
    ASSERT_NE(widget, nullptr);
    const QRect rect(Px(c.x, baseX, 4), Px(c.y, baseY, 8), Px(c.width, baseX, 4), Px(c.height, baseY, 8));
    EXPECT_EQ(widget->geometry(), rect);
    const QString text = QString::fromUtf8(c.text);
    if (QString(c.kind) == "static") {
      auto* label = qobject_cast<QLabel*>(widget);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text(), text);
      EXPECT_TRUE(label->alignment() & Qt::AlignLeft);
    } else if (QString(c.kind) == "edit") {
      auto* edit = qobject_cast<QLineEdit*>(widget);
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->text(), text);
      EXPECT_TRUE(edit->hasFrame());
    } else {
      auto* button = qobject_cast<QPushButton*>(widget);
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->text(), text);
      // No default push button: Enter must not press any of them.
      EXPECT_FALSE(button->isDefault());
      // Qt turns autoDefault on for push buttons inside a QDialog, and such a button becomes the
      // default on gaining focus, so isDefault() alone would not settle it.
      EXPECT_FALSE(button->autoDefault());
    }
  }
}

TYPED_TEST(LayoutTest, TabOrderIsTheTemplateOrderAndFocusStartsInThePathField) {
  typename TypeParam::Dialog dialog;
  dialog.show();
  // Focus is only reported for an active window, so this wait must come before focusWidget() is
  // read.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QWidget* field = qt_test::PathField(&dialog);
  EXPECT_EQ(QApplication::focusWidget(), field);

  std::vector<QWidget*> order;
  QWidget* widget = field;
  // The focus chain is a ring, so the walk ends back at the field. Widgets that Tab skips, such as
  // the label, are in the ring too and are filtered out.
  do {
    if (widget->focusPolicy() & Qt::TabFocus) order.push_back(widget);
    widget = widget->nextInFocusChain();
  } while (widget != field);
  const std::vector<QWidget*> expected = {field, qt_test::Button(&dialog, 1001), qt_test::Button(&dialog, 1002),
                                          qt_test::Button(&dialog, 1003)};
  EXPECT_EQ(order, expected);

  // And Tab really walks it.
  for (std::size_t i = 1; i <= expected.size(); ++i) {
    // Each press goes to whichever widget has the focus now. The modulo makes the fourth press
    // expect index 0: Tab on the last button wraps round to the field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), expected[i % expected.size()]) << i;
  }
}

TYPED_TEST(LayoutTest, WindowIconHasThe48_32And16PixelImages) {
  typename TypeParam::Dialog dialog;
  const QList<QSize> sizes = dialog.windowIcon().availableSizes();
  for (int side : {48, 32, 16}) {
    EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
    // QIcon can scale a larger image down to an absent size, so this pixmap alone would not prove
    // that the size exists; the availableSizes() check does.
    const QImage image = dialog.windowIcon().pixmap(QSize(side, side)).toImage();
    EXPECT_EQ(image.size(), QSize(side, side));
    // A picture, not a blank: more than a handful of distinct colours.
    QSet<QRgb> colours;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8) << side;
  }
}

// The face the dialog font resolves to must itself hold every character the
// programs show; a fallback face or an empty box would not pass.
TYPED_TEST(LayoutTest, DialogFontCarriesEveryTextTheProgramShows) {
  typename TypeParam::Dialog dialog;
  const QStringList family = {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                              QStringLiteral("Noto Sans CJK JP"), QStringLiteral("VL PGothic"),
                              QStringLiteral("TakaoPGothic"), QStringLiteral("Droid Sans Fallback")};
  // QFontInfo names the family actually matched, where QFont would only repeat the one asked for.
  EXPECT_TRUE(family.contains(QFontInfo(dialog.font()).family())) << QFontInfo(dialog.font()).family().toStdString();

  QStringList texts = {QString::fromUtf8(TypeParam::kFilterText), QString::fromUtf8(TypeParam::kNotWavText),
                       QStringLiteral("キャンセル"), QStringLiteral("進行率 99.999%"), QStringLiteral("残り時間約42秒"),
                       QStringLiteral("中止しました"), QStringLiteral("終了しました : ended"),
                       QStringLiteral("ファイルの書込に失敗しました"), QStringLiteral("ファイルが見つかりません : file not found"),
                       QStringLiteral("ファイルをオープンできません"), QStringLiteral("メモリを確保できませんでした"),
                       QStringLiteral("読込エラー"),
                       QStringLiteral("時間の計測ができません（高分解能パフォーマンスカウンタがサポートされていません）")};
  for (const qt_test::ExpectedControl& c : TypeParam::Controls()) texts << QString::fromUtf8(c.text);
  for (int points : {8, 9}) {
    // QRawFont stands for one physical face without font merging, so supportsCharacter() answers
    // for that face alone.
    const QRawFont face = QRawFont::fromFont(platform::qt::DialogFont(points));
    ASSERT_TRUE(face.isValid());
    for (const QString& text : texts) {
      // Whole code points, so a surrogate pair is checked as one character; the edit control's
      // empty text adds no checks.
      for (const uint ucs4 : text.toUcs4()) {
        EXPECT_TRUE(face.supportsCharacter(ucs4)) << text.toStdString() << " U+" << std::hex << ucs4;
      }
    }
  }
}

}  // namespace
