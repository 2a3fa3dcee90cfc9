#include "datatidy/unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <utility>

#include "datatidy/core/compact_jet_database.h"
#include "datatidy/password_settings.h"

namespace {

const QString kSuccess = QStringLiteral("数据优化成功!");
const QString kFailure = QStringLiteral("数据优化失败，请确定所有数据窗口都已经关闭!");
// Shown after the success message when the database had to be repaired and
// some of its data could not be kept.
const QString kRepairedRows = QStringLiteral("优化时发现数据库已损坏，已修复。\n有 %1 行损坏的数据无法恢复，已被删除。");
const QString kRepairedValues =
    QStringLiteral("优化时发现数据库已损坏，已修复。\n部分损坏的数据无法恢复，已被清空。");
const QString kRepairReportAt = QStringLiteral("详细情况见修复报告:\n%1\n原数据库已备份为:\n%2");
const QString kRepairReportMissing = QStringLiteral("修复报告无法保存。原数据库已备份为:\n%1");
const QString kStoredPasswordRefused = QStringLiteral("已保存的数据库密码无法打开数据库。");
// Set on every standard button we show, so that they read in Chinese even
// where Qt's own translations are missing.
const QString kOk = QStringLiteral("确定");
const QString kCancel = QStringLiteral("取消");
const QString kShowDetails = QStringLiteral("显示详细信息...");
const QString kHideDetails = QStringLiteral("隐藏详细信息...");

// The close glyph: a red disc with a white cross on a transparent ground.
QPixmap CloseGlyph() {
  QPixmap glyph(32, 32);
  glyph.fill(Qt::transparent);
  QPainter painter(&glyph);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xD0, 0x10, 0x10));
  painter.drawEllipse(QRectF(2, 2, 28, 28));
  painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(11, 11), QPointF(21, 21));
  painter.drawLine(QPointF(21, 11), QPointF(11, 21));
  return glyph;
}

QFrame* MakePanel(QWidget* parent, const QRect& geometry) {
  auto* panel = new QFrame(parent);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(1);
  panel->setGeometry(geometry);
  return panel;
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QDialog(parent),
      databasePath_(DefaultDatabasePath()),
      settingsPath_(PasswordSettings::DefaultPath()) {
  setWindowTitle(QStringLiteral("数据优化修复"));
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  setFont(font);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  setFixedSize(409, 117);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  setSizeGripEnabled(false);
  move(394, 259);

  Panel2 = MakePanel(this, QRect(0, 0, 409, 66));
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel1 = MakePanel(this, QRect(0, 66, 409, 51));
  Panel1->setObjectName(QStringLiteral("Panel1"));

  Memo1 = new QTextEdit(Panel2);
  Memo1->setAcceptRichText(false);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(8, 8, 393, 50);
  Memo1->setFrameStyle(QFrame::NoFrame);
  Memo1->setBackgroundRole(QPalette::Button);
  Memo1->viewport()->setBackgroundRole(QPalette::Button);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setLineWrapMode(QTextEdit::NoWrap);
  Memo1->setTabChangesFocus(true);
  Memo1->document()->setDocumentMargin(0);
  QFont memoFont;
  memoFont.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                        QStringLiteral("WenQuanYi Zen Hei")});
  memoFont.setPixelSize(16);
  Memo1->setFont(memoFont);
  Memo1->setPlainText(QStringLiteral("该操作的目的:优化整理系统数据,释放多余空间,使系统\n"
                                     "处于最好的运行环境下,点击\"开始优化\"按钮开始进行优\n"
                                     "化操作!"));
  // 宋体 at 16 px has 16 px lines, so its three lines fit the 50 px memo;
  // the Chinese fonts of other systems have taller ones. The lines keep
  // 宋体's spacing whatever font stands in (a rich-text edit, because the
  // plain one ignores line heights).
  QTextCursor everything(Memo1->document());
  everything.select(QTextCursor::Document);
  QTextBlockFormat lines;
  lines.setLineHeight(16, QTextBlockFormat::FixedHeight);
  everything.mergeBlockFormat(lines);

  BitBtn2 = new QPushButton(QStringLiteral("开始优化(&S)"), Panel1);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn2->setGeometry(44, 10, 109, 36);
  BitBtn2->setAutoDefault(true);
  BitBtn2->setDefault(true);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);

  BitBtn3 = new QPushButton(QStringLiteral("关闭(Esc)"), Panel1);
  BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
  BitBtn3->setGeometry(264, 8, 97, 38);
  BitBtn3->setIcon(QIcon(CloseGlyph()));
  BitBtn3->setIconSize(QSize(32, 32));
  BitBtn3->setAutoDefault(true);
  connect(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);

  // Between the buttons; shown only while a compaction runs.
  ProgressBar1 = new QProgressBar(Panel1);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setGeometry(160, 17, 97, 22);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setRange(0, datatidy::kCompactStepCount);
  ProgressBar1->hide();

  pollTimer_ = new QTimer(this);
  pollTimer_->setInterval(25);
  connect(pollTimer_, &QTimer::timeout, this, &TForm1::PollCompaction);

  Panel1->setFocusPolicy(Qt::NoFocus);
  Panel2->setFocusPolicy(Qt::NoFocus);
  setTabOrder(BitBtn2, BitBtn3);
  setTabOrder(BitBtn3, Memo1);
  BitBtn2->setFocus();
}

TForm1::~TForm1() {
  if (worker_.joinable()) worker_.join();
}

QString TForm1::DefaultDatabasePath() {
  return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() +
                                  QStringLiteral("/data/bizmain.mdb"));
}

void TForm1::BitBtn2Click() {
  if (compacting()) return;
  const PasswordSettings settings(settingsPath_);
  const PasswordSettings::Loaded loaded = settings.Load();
  const QString iniPath = QDir::toNativeSeparators(settings.path());
  switch (loaded.status) {
    case PasswordSettings::Status::Ok:
      StartCompaction(loaded.password, PasswordSource::Stored);
      return;
    case PasswordSettings::Status::ReadableByOthers:
      ShowMessage(QStringLiteral("设置文件 %1 可以被其他用户读取，其中的数据库密码已拒绝使用。"
                                 "请将该文件设为仅所有者可读写(chmod 600)后重试。")
                      .arg(iniPath));
      return;
    case PasswordSettings::Status::Unreadable:
      ShowMessage(QStringLiteral("设置文件 %1 中的数据库密码无法解密，请删除该项后重新设置。").arg(iniPath));
      return;
    case PasswordSettings::Status::CannotRead:
      ShowMessage(QStringLiteral("无法读取设置文件 %1，请检查该文件的权限。").arg(iniPath));
      return;
    case PasswordSettings::Status::NotSet:
      AskPassword(QString());
      return;
  }
}

void TForm1::AskPassword(const QString& note) {
  auto* prompt = new QInputDialog(this);
  prompt->setAttribute(Qt::WA_DeleteOnClose);
  prompt->setObjectName(QStringLiteral("PasswordPrompt"));
  prompt->setWindowTitle(QStringLiteral("提示"));
  const QString ask = QStringLiteral("请输入数据库密码:");
  prompt->setLabelText(note.isEmpty() ? ask : note + u'\n' + ask);
  prompt->setTextEchoMode(QLineEdit::Password);
  prompt->setOkButtonText(kOk);
  prompt->setCancelButtonText(kCancel);
  connect(prompt, &QInputDialog::textValueSelected, this,
          [this](const QString& password) { StartCompaction(password, PasswordSource::Typed); });
  prompt->open();
}

void TForm1::BitBtn3Click() { close(); }

void TForm1::reject() {
  // The database is being replaced; the window stays until that is over.
  if (compacting()) return;
  QDialog::reject();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    BitBtn3->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (compacting()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TForm1::StartCompaction(const QString& password, PasswordSource source) {
  // The buttons stay as they are, so the focus stays where the operator put
  // it (a disabled button would hand it on to the memo); while the run lasts
  // they do nothing, and nothing typed changes the memo.
  Memo1->setReadOnly(true);
  ProgressBar1->setRange(0, 0);  // busy until the engine's copy is written
  ProgressBar1->show();
  pendingPassword_ = password;
  passwordSource_ = source;

  progress_ = std::make_unique<Progress>();
  worker_ = std::thread([progress = progress_.get(), path = databasePath_.toStdString(),
                         secret = password.toStdString()] {
    progress->outcome = static_cast<int>(datatidy::TryCompactJetDatabase(
        path, secret,
        [progress](datatidy::CompactStep step, const std::string&) { progress->step = static_cast<int>(step); },
        &progress->repair, &progress->failureReason));
    progress->finished = true;
  });
  pollTimer_->start();
}

void TForm1::PollCompaction() {
  const int step = progress_->step;
  if (step >= static_cast<int>(datatidy::CompactStep::Compacted)) {
    ProgressBar1->setRange(0, datatidy::kCompactStepCount);
    ProgressBar1->setValue(step + 1);
  }
  if (!progress_->finished) return;

  pollTimer_->stop();
  worker_.join();
  const auto outcome = static_cast<datatidy::CompactOutcome>(progress_->outcome);
  const datatidy::RepairSummary repair = progress_->repair;
  const QString failureReason = QString::fromStdString(progress_->failureReason);
  progress_.reset();
  ProgressBar1->hide();
  Memo1->setReadOnly(false);
  const QString password = std::exchange(pendingPassword_, QString());
  if (passwordSource_ == PasswordSource::Stored && outcome == datatidy::CompactOutcome::WrongPassword) {
    AskPassword(kStoredPasswordRefused);
    return;
  }
  // Only a password that has just opened the database is worth keeping.
  const bool ok = outcome == datatidy::CompactOutcome::Compacted;
  if (ok && passwordSource_ == PasswordSource::Typed) PasswordSettings(settingsPath_).Save(password);
  if (!ok) {
    ShowFailure(failureReason);
    return;
  }
  QMessageBox* box = ShowMessage(kSuccess);
  // Data lost in a repair is told once the success has been acknowledged.
  if (repair.lossy) {
    connect(box, &QDialog::finished, this, [this, repair] { ShowRepair(repair); });
  }
}

void TForm1::ShowFailure(const QString& reason) {
  QMessageBox* box = ShowMessage(kFailure);
  if (reason.isEmpty()) return;
  box->setDetailedText(reason);
  // Qt names the details button in the system's language, and in English
  // where it has no translation; it reads in Chinese like the rest of the
  // box. Qt renames it on every click, before this runs.
  for (QAbstractButton* button : box->buttons()) {
    if (box->buttonRole(button) != QMessageBox::ActionRole) continue;
    button->setText(kShowDetails);
    connect(button, &QAbstractButton::clicked, box, [box, button] {
      const auto* details = box->findChild<QTextEdit*>();
      button->setText(details && !details->isHidden() && !details->parentWidget()->isHidden() ? kHideDetails
                                                                                             : kShowDetails);
    });
  }
}

void TForm1::ShowRepair(const datatidy::RepairSummary& repair) {
  QString text = repair.lostRows > 0 ? kRepairedRows.arg(repair.lostRows) : kRepairedValues;
  const QString backup = QDir::toNativeSeparators(QString::fromStdString(repair.backupPath));
  text += u'\n';
  text += repair.reportPath.empty()
              ? kRepairReportMissing.arg(backup)
              : kRepairReportAt.arg(QDir::toNativeSeparators(QString::fromStdString(repair.reportPath)), backup);
  ShowMessage(text, QMessageBox::Information)->setObjectName(QStringLiteral("RepairMessageBox"));
}

QMessageBox* TForm1::ShowMessage(const QString& text, QMessageBox::Icon icon) {
  QWidget* owner = QApplication::activeWindow();
  auto* box = new QMessageBox(icon, QStringLiteral("提示"), text, QMessageBox::Ok, owner ? owner : this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("MessageBox"));
  box->button(QMessageBox::Ok)->setText(kOk);
  box->open();
  return box;
}
