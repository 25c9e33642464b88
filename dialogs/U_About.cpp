#include "dialogs/U_About.h"

#include <QFile>
#include <QFontMetrics>
#include <QtMath>
#include <QMouseEvent>
#include <QPainter>

#include "ProgramInfo.h"
#include "dialogs/DialogCommon.h"
#include "imaging/Imaging.h"
#include "ui/Contrast.h"
#include "ui/Desktop.h"
#include "ui/DialogSetup.h"
#include "ui/ErrorBox.h"
#include "ui/UiCommon.h"

TF_About* F_About = nullptr;

namespace {

constexpr const char* kLegalWarning =
    "警告：本软件受著作权法和国际条约保护。未经 Zorvik 软件工作室书面许可，"
    "任何单位或个人不得复制、修改、出租、出售或传播本软件的全部或部分内容，"
    "不得对本软件进行反向工程、反编译或反汇编。违者将依法承担民事责任，"
    "构成犯罪的，将被依法追究刑事责任。\n"
    "请在处理照片前保留原始文件的备份。";

// The banner is a JPEG compiled into the program; it goes through our own
// decoder like every other JPEG.
QImage LoadBanner() {
  QFile file(QStringLiteral(":/dialogs/banner.jpg"));
  if (!file.open(QIODevice::ReadOnly)) return QImage();
  const QByteArray data = file.readAll();
  const JpegBytes bytes(data.begin(), data.end());
  return ToQImage(DecodeJpegBytes(bytes));
}

}  // namespace

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(QImage picture) {
  picture_ = std::move(picture);
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect(), picture_);
}

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) { setMouseTracking(true); }

void TLinkLabel::mouseMoveEvent(QMouseEvent* event) {
  emit MouseMove();
  QLabel::mouseMoveEvent(event);
}

void TLinkLabel::leaveEvent(QEvent* event) {
  emit MouseLeave();
  QLabel::leaveEvent(event);
}

void TLinkLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
  QLabel::mousePressEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = event->button() == Qt::LeftButton && pressed_ && rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) pressed_ = false;
  QLabel::mouseReleaseEvent(event);
  if (click) emit Click();
}

TF_About::TF_About(QWidget* parent) : QDialog(parent, kCloseBoxDialogFlags) {
  Q_INIT_RESOURCE(about);  // the resource lives in a static library
  // Only the close box or the system menu closes it; Escape does nothing.
  SetUpDialog(this, QStringLiteral("F_About"), QStringLiteral("关于"), QSize(484, 285));

  Panel1 = AddHeaderBand(this, 70);
  Panel1->setEnabled(false);
  Image1 = new TImage(Panel1);
  Image1->setGeometry(Panel1->rect());

  Bevel1 = new QFrame(this);
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(0, 70, width(), 2);

  Panel2 = new QFrame(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel2->setLineWidth(1);
  Panel2->setGeometry(0, 74, 484, 116);
  Panel2->setEnabled(false);
  memo = new QPlainTextEdit(Panel2);
  memo->setGeometry(21, 10, 443, 94);
  memo->setReadOnly(true);
  memo->setFrameShape(QFrame::NoFrame);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Button-face background; and, though disabled with its panel, the text
  // keeps its ordinary colours.
  QPalette face = memo->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    face.setColor(group, QPalette::Base, face.color(QPalette::Active, QPalette::Button));
    face.setColor(group, QPalette::Text, face.color(QPalette::Active, QPalette::Text));
  }
  memo->setPalette(face);
  memo->setPlainText(QString::fromUtf8(kLegalWarning));

  Label1 = PlaceLabel(this, QStringLiteral("Zorvik专业数码照片压缩工具"), 36, 210, 156, 12);
  Label2 = PlaceLabel(this, QStringLiteral("ver:") + QString::fromUtf8(kProgramVersion), 36, 234, 42, 12);
  Label3 = PlaceLabel(this, QStringLiteral("Zorvik 软件工作室 出品"), 36, 258, 156, 12);
  Label8 = PlaceLabel(this, QStringLiteral("主页:"), 214, 257, 30, 12);

  Label9 = new TLinkLabel(this);
  Label9->setObjectName(QStringLiteral("Label9"));
  Label9->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont link = SongTiFont();
  link.setUnderline(true);
  Label9->setFont(link);
  // Blue, made lighter where the theme's window colour is too dark for it.
  QPalette blue = Label9->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    blue.setColor(group, QPalette::WindowText, ReadableOn(Qt::blue, palette().color(group, QPalette::Window)));
  Label9->setPalette(blue);
  Label9->setText(QString::fromUtf8(kHomePageAddress));
  // At least the designed size, as wide as the address needs up to the
  // dialog's edge, and tall enough for the underline, which Qt draws the
  // underline position rounded up below the baseline: in a 12-pixel face
  // it lies below the font's line height, and a label of that height cut
  // it off.
  const QFontMetrics metrics(link);
  const QFontMetricsF exact(link);
  const int underlineBottom = qCeil(exact.ascent()) + qCeil(exact.underlinePos()) + qCeil(exact.lineWidth());
  Label9->setGeometry(250, 256, qBound(126, metrics.horizontalAdvance(Label9->text()) + 1, width() - 250),
                      qMax(12, qMax(metrics.height(), underlineBottom)));

  connect(Label9, &TLinkLabel::MouseMove, this, &TF_About::Label9MouseMove);
  connect(Label9, &TLinkLabel::MouseLeave, this, &TF_About::Label9MouseLeave);
  connect(Label9, &TLinkLabel::Click, this, &TF_About::Label9Click);

  RunGuarded([this] { FormCreate(); });
}

TF_About::~TF_About() { FormClose(); }

void TF_About::FormCreate() { Image1->SetPicture(LoadBanner()); }

// The label keeps no cursor of its own, so it shows the dialog's.
void TF_About::Label9MouseMove() { setCursor(Qt::PointingHandCursor); }

void TF_About::Label9MouseLeave() { unsetCursor(); }

void TF_About::Label9Click() {
  // Whether a browser opened is not checked; the dialog stays open.
  ShellOpen(this, QUrl(QString::fromUtf8(kHomePageAddress)));
}

void TF_About::FormClose() {
  if (F_About == this) F_About = nullptr;
}

void TF_About::done(int result) {
  FormClose();
  QDialog::done(result);
}
