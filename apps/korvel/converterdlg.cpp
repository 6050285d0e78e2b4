#include "apps/korvel/converterdlg.h"

#include <QPushButton>

#include "apps/common/threadsoption.h"
#include "matcher/convertrun.h"

namespace korvel {

namespace {

using platform::qt::ControlKind;

// Template 102 of korvel.
const platform::qt::DialogTemplate kMainTemplate = {
    "Korvel", 9, 241, 120,
    {
        {-1, ControlKind::kStatic, "ＷＡＶＥファイル", 20, 15, 90, 8},
        {1000, ControlKind::kEdit, "", 20, 25, 140, 22},
        {1001, ControlKind::kButton, "参照", 180, 25, 40, 22},
        {1002, ControlKind::kButton, "変換", 20, 70, 50, 30},
        {1003, ControlKind::kButton, "終了", 170, 70, 50, 30},
    }};

const platform::FileFilter kWavFilter = {"WAVE File  （ *.wav ）", "*.wav", "wav"};

}  // namespace

CConverterDlg::CConverterDlg(QWidget* parent) : MainDialog(kMainTemplate, kWavFilter, parent) {
  connect(runButton(), &QPushButton::clicked, this, [this] { OnConvert(); });
}

void CConverterDlg::OnConvert() {
  matcher::ConvertOptions options;
  options.threads = apps::DefaultThreads();
  matcher::OnConvert(platform(), PathFieldText(), options);
}

}  // namespace korvel
