// The continuous tests' buttons. The kind of a test's button is its run
// state: bkAll idle, bkCancel running; the workers read it (see
// continuous_tests.h) and end once it is back to idle.

#include "printdesk/continuous_tests.h"
#include "printdesk/unit1.h"
#include "printdesk/widgets/tbitbtn.h"

namespace printdesk {

void TForm1::BitBtn6Click() {
  if (BitBtn6->kind() == TBitBtnKind::bkAll) {
    BitBtn6->setKind(TBitBtnKind::bkCancel);
    BitBtn6->setText(QStringLiteral("停止测试"));
    tests_->start(TestPort::Parallel);
  } else {
    BitBtn6->setKind(TBitBtnKind::bkAll);
    BitBtn6->setText(QStringLiteral("模拟测试"));
    tests_->stop(TestPort::Parallel);
  }
}

void TForm1::BitBtn7Click() {
  if (BitBtn7->kind() == TBitBtnKind::bkAll) {
    BitBtn7->setKind(TBitBtnKind::bkCancel);
    BitBtn7->setText(QStringLiteral("串口停止测试"));
    tests_->start(TestPort::Serial);
  } else {
    BitBtn7->setKind(TBitBtnKind::bkAll);
    BitBtn7->setText(QStringLiteral("串口连续测试"));
    tests_->stop(TestPort::Serial);
  }
}

}  // namespace printdesk
