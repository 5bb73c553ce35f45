#include "writer/QuillonWindowTable.h"

namespace {

using card::ControlFont;

// The trailing blanks are part of the captions: they widen the labels.
constexpr card::Control kControls[] = {
    card::pushButton("btStart", {328, 136, 75, 25}, "写入", 0),                  // write
    // MMC image file; packed MMC image file, unpacked as it is written.
    card::fileDialog("OpenDialog1", "MMC镜像文件|*.Kelpt|压缩的MMC镜像文件|*.Kelpt.zst;*.Kelpt.xz;*.Kelpt.gz"),
    card::label("Label1", 8, 16, "选择文件：   ", ControlFont::LargeBold),           // choose file:
    card::label("lbFileName", 144, 16, "尚未选择文件        ", ControlFont::LargeBold), // no file chosen yet
    card::driveField("cbDrive", 150, 48, 1),
    card::label("Label2", 8, 56, "MMC卡所在盘：        ", ControlFont::LargeBold), // drive holding the MMC card:
    card::progressBar("ProgressBar1", {8, 9, 513, 24}, "Panel1"),
    card::panel("Panel1", {8, 88, 529, 41}, "Panel1", 2),
    card::pushButton("btPickFile", {144, 136, 75, 25}, "打开文件", 3), // open file
    card::label("Label3", 216, 56, "", ControlFont::LargeBold),
    card::label("Label4", 250, 0, "Quillon writes a card image file onto an MMC card", ControlFont::Window),
};

constexpr card::ScreenReaderName kScreenReaderNames[] = {
    card::labelledBy("cbDrive", "Label2"),
    card::namedBy("Label3", "状态"),             // status
    card::namedBy("Panel1", "进度面板"),         // progress panel
    card::namedBy("ProgressBar1", "写入进度"),   // write progress
};

constexpr card::WindowTable kTable{"QuillonV 0.9", 202, 136, 548, 169, kControls, kScreenReaderNames};

} // namespace

const card::WindowTable& quillonWindowTable() { return kTable; }
