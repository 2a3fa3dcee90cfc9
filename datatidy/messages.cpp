#include "datatidy/messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

namespace datatidy {

namespace {

const QString kSuccess = QStringLiteral("数据优化成功!");
const QString kFailure = QStringLiteral("数据优化失败，请确定所有数据窗口都已经关闭!");
// Shown after the success message when the database had to be repaired and
// some of its data could not be kept: a line for each kind of loss.
const QString kRepaired = QStringLiteral("优化时发现数据库已损坏，已修复。");
const QString kRepairedTables = QStringLiteral("以下数据表损坏严重，已整张丢失: %1");
const QString kRepairedRows = QStringLiteral("有 %1 行损坏的数据无法恢复，已被删除。");
const QString kRepairedSystemRows = QStringLiteral("有 %1 行损坏的系统设置（窗体、查询、权限等）无法恢复，已被删除。");
const QString kRepairedValues = QStringLiteral("部分损坏的数据无法恢复，已被清空。");
const QString kRepairReportAt = QStringLiteral("详细情况见修复报告:\n%1\n原数据库已备份为:\n%2");
const QString kRepairReportMissing = QStringLiteral("修复报告无法保存。原数据库已备份为:\n%1");
const QString kShowDetails = QStringLiteral("显示详细信息...");
const QString kHideDetails = QStringLiteral("隐藏详细信息...");

void ShowRepair(QWidget* dialog, const RepairSummary& repair) {
  QString text = RepairMessageText(repair);
  const QString backup = QDir::toNativeSeparators(QString::fromStdString(repair.backupPath));
  text += u'\n';
  text += repair.reportPath.empty()
              ? kRepairReportMissing.arg(backup)
              : kRepairReportAt.arg(QDir::toNativeSeparators(QString::fromStdString(repair.reportPath)), backup);
  ShowMessage(dialog, text, QMessageBox::Information)->setObjectName(QStringLiteral("RepairMessageBox"));
}

}  // namespace

QString RepairMessageText(const RepairSummary& repair) {
  QString text = kRepaired;
  if (!repair.lostTables.empty()) {
    QStringList tables;
    for (const std::string& table : repair.lostTables) tables << QString::fromStdString(table);
    text += u'\n' + kRepairedTables.arg(tables.join(QStringLiteral("、")));
  }
  if (repair.lostRows > 0) text += u'\n' + kRepairedRows.arg(repair.lostRows);
  if (repair.lostSystemRows > 0) text += u'\n' + kRepairedSystemRows.arg(repair.lostSystemRows);
  // Said also when nothing else is, so that a lossy repair never reads as a whole one.
  if (repair.valuesCleared || text == kRepaired) text += u'\n' + kRepairedValues;
  return text;
}

QString OkText() { return QStringLiteral("确定"); }
QString CancelText() { return QStringLiteral("取消"); }

QMessageBox* ShowMessage(QWidget* dialog, const QString& text, QMessageBox::Icon icon) {
  QWidget* owner = QApplication::activeWindow();
  auto* box = new QMessageBox(icon, QStringLiteral("提示"), text, QMessageBox::Ok, owner ? owner : dialog);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("MessageBox"));
  box->button(QMessageBox::Ok)->setText(OkText());
  box->open();
  return box;
}

void ShowSuccess(QWidget* dialog, const RepairSummary& repair) {
  QMessageBox* box = ShowMessage(dialog, kSuccess);
  // Data lost in a repair is told once the success has been acknowledged.
  if (repair.lossy) {
    QObject::connect(box, &QDialog::finished, dialog, [dialog, repair] { ShowRepair(dialog, repair); });
  }
}

void ShowFailure(QWidget* dialog, const QString& reason) {
  QMessageBox* box = ShowMessage(dialog, kFailure);
  if (reason.isEmpty()) return;
  box->setDetailedText(reason);
  // Qt names the details button in the system's language, and in English
  // where it has no translation; it reads in Chinese like the rest of the
  // box. Qt renames it on every click, before this runs.
  for (QAbstractButton* button : box->buttons()) {
    if (box->buttonRole(button) != QMessageBox::ActionRole) continue;
    button->setText(kShowDetails);
    QObject::connect(button, &QAbstractButton::clicked, box, [box, button] {
      const auto* details = box->findChild<QTextEdit*>();
      button->setText(details && !details->isHidden() && !details->parentWidget()->isHidden() ? kHideDetails
                                                                                             : kShowDetails);
    });
  }
}

void ShowUnusableSettings(QWidget* dialog, PasswordSettings::Status status, const QString& iniPath) {
  switch (status) {
    case PasswordSettings::Status::ReadableByOthers:
      ShowMessage(dialog, QStringLiteral("设置文件 %1 可以被其他用户读取，其中的数据库密码已拒绝使用。"
                                         "请将该文件设为仅所有者可读写(chmod 600)后重试。")
                              .arg(iniPath));
      return;
    case PasswordSettings::Status::Unreadable:
      ShowMessage(dialog, QStringLiteral("设置文件 %1 中的数据库密码无法解密，请删除该项后重新设置。").arg(iniPath));
      return;
    case PasswordSettings::Status::CannotRead:
      ShowMessage(dialog, QStringLiteral("无法读取设置文件 %1，请检查该文件的权限。").arg(iniPath));
      return;
    case PasswordSettings::Status::Ok:
    case PasswordSettings::Status::NotSet:
      return;
  }
}

}  // namespace datatidy
