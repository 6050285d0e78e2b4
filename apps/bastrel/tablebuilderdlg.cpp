#include "apps/bastrel/tablebuilderdlg.h"

#include <QPushButton>

#include "apps/common/threadsoption.h"
#include "tonetable/buildrun.h"

namespace bastrel {

namespace {

using platform::qt::ControlKind;

// Template 102 of bastrel.
const platform::qt::DialogTemplate kMainTemplate = {
    "Bastrel", 9, 179, 129,
    {
        {-1, ControlKind::kStatic, "ym2413_tone.wav", 20, 15, 90, 8},
        {1000, ControlKind::kEdit, "", 20, 25, 90, 22},
        {1001, ControlKind::kButton, "参照", 120, 25, 40, 22},
        {1002, ControlKind::kButton, "作成", 20, 65, 50, 45},
        {1003, ControlKind::kButton, "end", 110, 85, 50, 25},
    }};

// Lists only files of exactly this name.
const platform::FileFilter kRecordingFilter = {"ym2413_tone.wav ", "ym2413_tone.wav", "ym2413_tone.wav"};

}  // namespace

CTableBuilderDlg::CTableBuilderDlg(QWidget* parent) : MainDialog(kMainTemplate, kRecordingFilter, parent) {
  connect(runButton(), &QPushButton::clicked, this, [this] { OnBuild(); });
}

void CTableBuilderDlg::OnBuild() {
  tonetable::BuildOptions options;
  options.threads = apps::DefaultThreads();
  tonetable::OnBuild(platform(), PathFieldText(), options);
}

}  // namespace bastrel
