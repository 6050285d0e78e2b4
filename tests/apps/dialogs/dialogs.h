// The two main dialogs, described for typed tests.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <vector>

#include "apps/bastrel/tablebuilderdlg.h"
#include "apps/korvel/converterdlg.h"

namespace qt_test {

// Positions and sizes are in dialog units, which the layout test scales by the dialog font. The id
// doubles as the widget's object name, so 1002 is looked up as "1002".
struct ExpectedControl {
  int id;
  const char* kind;  // "static", "edit", "button"
  const char* text;
  int x, y, width, height;
};

// The typed tests read the same member names from this struct and from BastrelDialog, so a member
// they use has to exist in both.
struct KorvelDialog {
  using Dialog = korvel::CConverterDlg;
  static constexpr const char* kCaption = "Korvel";
  static constexpr int kWidth = 241, kHeight = 120;
  static std::vector<ExpectedControl> Controls() {
    return {{-1, "static", "ＷＡＶＥファイル", 20, 15, 90, 8},
            {1000, "edit", "", 20, 25, 140, 22},
            {1001, "button", "参照", 180, 25, 40, 22},
            {1002, "button", "変換", 20, 70, 50, 30},
            {1003, "button", "終了", 170, 70, 50, 30}};
  }
  static constexpr const char* kFilterText = "WAVE File  （ *.wav ）";
  static constexpr const char* kNotWavText = "WAVEファイルを指定して下さい";
};

struct BastrelDialog {
  using Dialog = bastrel::CTableBuilderDlg;
  static constexpr const char* kCaption = "Bastrel";
  static constexpr int kWidth = 179, kHeight = 129;
  static std::vector<ExpectedControl> Controls() {
    return {{-1, "static", "ym2413_tone.wav", 20, 15, 90, 8},
            {1000, "edit", "", 20, 25, 90, 22},
            {1001, "button", "参照", 120, 25, 40, 22},
            {1002, "button", "作成", 20, 65, 50, 45},
            {1003, "button", "end", 110, 85, 50, 25}};
  }
  // The trailing space counts: the browse test compares the file dialog's filter entry for
  // equality.
  static constexpr const char* kFilterText = "ym2413_tone.wav ";
  static constexpr const char* kNotWavText = "wavファイルを指定して下さい";
};

inline QLineEdit* PathField(QWidget* dialog) { return dialog->findChild<QLineEdit*>(QStringLiteral("1000")); }
// Matches class and object name together, so an id that belongs to a label or an edit gives null.
inline QPushButton* Button(QWidget* dialog, int id) {
  return dialog->findChild<QPushButton*>(QString::number(id));
}

}  // namespace qt_test
