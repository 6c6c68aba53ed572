/*
 * Builds the Qt console window and its hint dialog, and keeps them in step with a core that may
 * call from any thread. The sink methods only record work in FPending under FLock. A 50 ms timer
 * on the window's thread calls Drain, which swaps that record out and applies it: log lines first,
 * then the newest view through Apply, then messages, the exit question and the end. Every operator
 * action goes through Act, which counts it in FSent before handing it to the core. The window
 * never closes on its own; a close request becomes a CloseQuery action, and only a drained
 * CoreFinished lets the window close and the event loop end.
 */
#include "ConsoleWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvo {

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& S) {
  return QString::fromStdString(S);
}

// How often queued updates reach the screen.
constexpr int DrainEveryMs = 50;

// The banner's picture: drawn, so the library ships no image files.
QPixmap BannerPicture() {
  // The 44 by 44 size matches the fixed size Image1 is given in the constructor, so the scaled
  // label shows the picture unstretched.
  QPixmap P(44, 44);
  P.fill(Qt::transparent);
  QPainter G(&P);
  G.setRenderHint(QPainter::Antialiasing);
  G.setBrush(QColor(0x40, 0x9e, 0xff));
  G.setPen(Qt::NoPen);
  G.drawRoundedRect(QRectF(2, 2, 40, 40), 8, 8);
  G.setPen(Qt::white);
  QFont F = G.font();
  F.setPixelSize(28);
  F.setBold(true);
  G.setFont(F);
  G.drawText(QRectF(2, 2, 40, 40), Qt::AlignCenter, "T");
  return P;
}

} // namespace

// --- The hint dialog ---

TRegDialog::TRegDialog(QWidget* AParent, const TRegDialogView& AView) : QDialog(AParent) {
  setObjectName("Form_Reg");
  setWindowTitle(Q(AView.Caption));
  setWindowModality(Qt::ApplicationModal);
  // A dialog border: fixed size, no maximise.
  setFixedSize(AView.Width, AView.Height);
  // setWindowFlags replaces the default flags, so only the title and close hints remain and no
  // minimise or maximise button appears.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(10, 10, 10, 10);
  Layout->setSpacing(0);

  Label1 = new QLabel(Q(AView.Label), this);
  Label1->setObjectName("Label1");
  Label1->setWordWrap(true);
  // Names a font family; if it is not installed, Qt substitutes another family and keeps the
  // 15-pixel size.
  QFont F("微软雅黑");
  F.setPixelSize(15);
  Label1->setFont(F);
  Layout->addWidget(Label1);
  Layout->addSpacing(20);

  Edit1 = new QLineEdit(Q(AView.Edit), this);
  Edit1->setObjectName("Edit1");
  Edit1->setReadOnly(true);
  Edit1->setAlignment(Qt::AlignCenter);
  QPalette P = Edit1->palette();
  // The read-only field is filled with the button colour, so it does not look editable.
  P.setColor(QPalette::Base, P.color(QPalette::Button));
  Edit1->setPalette(P);
  Layout->addWidget(Edit1);
  Layout->addStretch(1);

  Button1 = new QPushButton(Q(AView.Button), this);
  Button1->setObjectName("Button1");
  Button1->setFixedSize(89, 33);
  Button1->setDefault(true);
  Layout->addWidget(Button1, 0, Qt::AlignHCenter);
  Layout->addSpacing(10);
  // accept() ends the dialog with finished(), which OpenRegDialog hooks to report the closing to
  // the core.
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

// --- The console window ---

TConsoleWindow::TConsoleWindow(TConsoleCore& ACore, const TConsoleView& AFirst)
    : FCore(ACore), FView(AFirst) {
  // Builds the widgets from top to bottom: banner, tool row, splitter with app list and log, then
  // a progress panel that floats over them. Afterwards it starts the drain timer, applies the
  // first view, and sets the geometry.
  setObjectName("MainForm");
  auto* Main = new QVBoxLayout(this);
  Main->setContentsMargins(0, 0, 0, 0);
  Main->setSpacing(0);

  Panel_Banner = new QFrame(this);
  Panel_Banner->setObjectName("Panel_Banner");
  Panel_Banner->setFixedHeight(57);
  Panel_Banner->setAutoFillBackground(true);
  QPalette White = Panel_Banner->palette();
  White.setColor(QPalette::Window, Qt::white);
  White.setColor(QPalette::WindowText, QColor(0x30, 0x31, 0x33));
  Panel_Banner->setPalette(White);
  auto* Banner = new QHBoxLayout(Panel_Banner);
  Banner->setContentsMargins(8, 4, 12, 4);
  Image1 = new QLabel(Panel_Banner);
  Image1->setObjectName("Image1");
  Image1->setPixmap(BannerPicture());
  Image1->setScaledContents(true);
  Image1->setFixedSize(44, 44);
  Banner->addWidget(Image1);
  Label6 = new QLabel(Panel_Banner);
  Label6->setObjectName("Label6");
  Label6->setTextFormat(Qt::RichText);
  Banner->addWidget(Label6);
  Banner->addStretch(1);
  Label_Hours = new QLabel(Panel_Banner);
  Label_Hours->setObjectName("Label_Hours");
  Banner->addWidget(Label_Hours);
  Main->addWidget(Panel_Banner);

  Panel_Top = new QWidget(this);
  Panel_Top->setObjectName("Panel_Top");
  // 44 as designed; taller when the captions under the 32-pixel images need it.
  Panel_Top->setMinimumHeight(44);
  auto* Top = new QHBoxLayout(Panel_Top);
  Top->setContentsMargins(4, 0, 4, 0);
  ToolBar_Main = new QToolBar(Panel_Top);
  ToolBar_Main->setObjectName("ToolBar_Main");
  ToolBar_Main->setIconSize(QSize(32, 32));
  ToolBar_Main->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // The order of the AddButton calls is the order of the buttons on the toolbar.
  ToolButton_Start = AddButton("ToolButton_Start", QStyle::SP_MediaPlay, TConsoleAction::Start);
  ToolButton_Stop = AddButton("ToolButton_Stop", QStyle::SP_MediaStop, TConsoleAction::Stop);
  ToolButton_Debug =
      AddButton("ToolButton_Debug", QStyle::SP_FileDialogDetailedView, TConsoleAction::Debug);
  ToolButton_Clear =
      AddButton("ToolButton_Clear", QStyle::SP_DialogResetButton, TConsoleAction::Clear);
  ToolBar_Main->addSeparator();
  // The action passed here is never used, because AddButton returns for this name before it
  // connects anything.
  ToolButton_DB = AddButton("ToolButton_DB", QStyle::SP_DriveHDIcon, TConsoleAction::Start);
  ToolBar_Main->addSeparator();
  ToolButton_Gitee = AddButton("ToolButton_Gitee", QStyle::SP_DirHomeIcon, TConsoleAction::Gitee);
  ToolBar_Main->addSeparator();
  ToolButton_CreateHtml =
      AddButton("ToolButton_CreateHtml", QStyle::SP_FileIcon, TConsoleAction::Html);
  ToolButton_Expand =
      AddButton("ToolButton_Expand", QStyle::SP_MessageBoxQuestion, TConsoleAction::Expand);
  Top->addWidget(ToolBar_Main);

  SpinEdit_Port = new QSpinBox(Panel_Top);
  SpinEdit_Port->setObjectName("SpinEdit_Port");
  SpinEdit_Port->setRange(0, 65535); // 0 picks a free port
  SpinEdit_Port->setMinimumWidth(90);
  // One change per finished edit, not one per keystroke.
  SpinEdit_Port->setKeyboardTracking(false);
  // With keyboard tracking off, a typed value arrives once, on Enter or focus loss; the arrows
  // still send one change per step.
  connect(SpinEdit_Port, &QSpinBox::valueChanged, this,
          [this](int V) { Act(TConsoleAction::Port, V); });
  Top->addWidget(SpinEdit_Port);
  Top->addStretch(1);

  Panel_Resource = new QWidget(Panel_Top);
  Panel_Resource->setObjectName("Panel_Resource");
  auto* Resource = new QHBoxLayout(Panel_Resource);
  Resource->setContentsMargins(0, 0, 0, 0);
  // Radio connects clicked, not toggled, so only operator clicks reach the core; setChecked in
  // Apply does not emit clicked.
  auto Radio = [&](const char* AName, const char* ACaption, TConsoleAction AAction) {
    auto* R = new QRadioButton(ACaption, Panel_Resource);
    R->setObjectName(AName);
    connect(R, &QRadioButton::clicked, this, [this, AAction] { Act(AAction); });
    Resource->addWidget(R);
    return R;
  };
  // The three buttons share Panel_Resource as their parent, so auto-exclusivity lets only one be
  // checked.
  RadioButton_Local = Radio("RadioButton_Local", "local", TConsoleAction::Local);
  RadioButton_Public = Radio("RadioButton_Public", "public", TConsoleAction::Public);
  RadioButton_Third = Radio("RadioButton_Third", "third", TConsoleAction::Third);
  Top->addWidget(Panel_Resource);
  Main->addWidget(Panel_Top);

  Splitter1 = new QSplitter(Qt::Vertical, this);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setChildrenCollapsible(false);
  // List mode with wrapping and a top-to-bottom flow lays the names out in columns that fill
  // downward.
  ListView_Apps = new QListWidget(Splitter1);
  ListView_Apps->setObjectName("ListView_Apps");
  ListView_Apps->setViewMode(QListView::ListMode);
  ListView_Apps->setFlow(QListView::TopToBottom);
  ListView_Apps->setWrapping(true);
  ListView_Apps->setIconSize(QSize(16, 16));
  Memo_msg = new QPlainTextEdit(Splitter1);
  Memo_msg->setObjectName("Memo_msg");
  Memo_msg->setReadOnly(true);
  Memo_msg->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo_msg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo_msg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Once LogLines blocks are present, the oldest block is dropped for each new one.
  Memo_msg->setMaximumBlockCount(LogLines);
  // These sizes hold only until the end of the constructor, which recomputes them after the window
  // is sized.
  Splitter1->setSizes({280, 217});
  Main->addWidget(Splitter1, 1);
  // Double-clicks anywhere in the list, as the model wants them: on the selected item, or none.
  ListView_Apps->viewport()->installEventFilter(this);

  Panel_Progress = new QFrame(this);
  Panel_Progress->setObjectName("Panel_Progress");
  Panel_Progress->setFrameShape(QFrame::Panel);
  Panel_Progress->setFrameShadow(QFrame::Raised);
  Panel_Progress->setAutoFillBackground(true);
  Panel_Progress->setFixedSize(300, 137);
  auto* Progress = new QVBoxLayout(Panel_Progress);
  Progress->setContentsMargins(2, 2, 2, 2);
  Panel_Title = new QLabel(Panel_Progress);
  Panel_Title->setObjectName("Panel_Title");
  Panel_Title->setAlignment(Qt::AlignCenter);
  Panel_Title->setFixedHeight(30);
  Panel_Title->setFrameShape(QFrame::Panel);
  Panel_Title->setFrameShadow(QFrame::Raised);
  Progress->addWidget(Panel_Title);
  Label_Progress = new QLabel(Panel_Progress);
  Label_Progress->setObjectName("Label_Progress");
  Label_Progress->setAlignment(Qt::AlignCenter);
  Progress->addWidget(Label_Progress, 1);
  // The panel is a child of the window but is not in any layout, so PlaceProgress positions it
  // over the other widgets.
  Panel_Progress->hide();

  FDrainTimer = new QTimer(this);
  connect(FDrainTimer, &QTimer::timeout, this, [this] { Drain(); });
  FDrainTimer->start(DrainEveryMs);

  // Apply runs before resize, so the whole first view is in place when the geometry is set.
  Apply(AFirst);
  // The model's size is the client area; the command line may have moved and sized it.
  resize(AFirst.Width, AFirst.Height);
  move(AFirst.Left, AFirst.Top);
  // The app list keeps its designed 280 pixels; the log pane takes the rest.
  layout()->activate();
  Splitter1->setSizes({280, std::max(1, Splitter1->height() - 280 - Splitter1->handleWidth())});
}

TConsoleWindow::~TConsoleWindow() = default;

// Creates one toolbar button with a standard style icon. Three names get special handling; every
// other button sends its action when clicked.
QToolButton* TConsoleWindow::AddButton(const char* AName, int AIcon, TConsoleAction AAction) {
  auto* B = new QToolButton(ToolBar_Main);
  B->setObjectName(AName);
  B->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(AIcon)));
  B->setIconSize(QSize(32, 32));
  B->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  B->setAutoRaise(true);
  ToolBar_Main->addWidget(B);
  const std::string Name = AName;
  if (Name == "ToolButton_DB")
    return B; // reports the database state; no action
  if (Name == "ToolButton_Expand") {
    connect(B, &QToolButton::clicked, this, [this] { OpenRegDialog(); });
    return B;
  }
  if (Name == "ToolButton_CreateHtml") {
    // Off until the export has run: a second click would only queue a second export.
    connect(B, &QToolButton::clicked, this, [this, B] {
      B->setEnabled(false);
      FExporting = true;
      Act(TConsoleAction::Html);
      FExportAnswered = FSent;
    });
    return B;
  }
  connect(B, &QToolButton::clicked, this, [this, AAction] { Act(AAction); });
  return B;
}

// FSent is incremented before the core is called, so it always equals the number of actions handed
// over, including this one.
void TConsoleWindow::Act(TConsoleAction AAction, int32_t AArg) {
  ++FSent;
  FCore.Act(AAction, AArg);
}

// --- From the core (any thread) ---

void TConsoleWindow::ShowView(const TConsoleView& AView) {
  std::lock_guard Lock(FLock);
  // Only the newest view is kept; views that arrive between two drains are skipped.
  FPending.View = AView;
}

void TConsoleWindow::AddLogLine(std::string_view AText) {
  std::lock_guard Lock(FLock);
  // Only the newest lines could reach the pane anyway.
  if (FPending.Lines.size() >= static_cast<size_t>(LogLines))
    FPending.Lines.pop_front();
  FPending.Lines.emplace_back(AText);
}

void TConsoleWindow::ClearLog() {
  std::lock_guard Lock(FLock);
  // Lines queued before the clear are dropped. Lines that arrive after it in the same tick still
  // show, because Drain clears the pane before appending.
  FPending.Lines.clear();
  FPending.Cleared = true;
}

void TConsoleWindow::ShowMessage(std::string_view AText) {
  std::lock_guard Lock(FLock);
  // Every message is kept, in order of arrival, and each gets its own box.
  FPending.Messages.emplace_back(AText);
}

void TConsoleWindow::AskExit(std::string_view AText) {
  std::lock_guard Lock(FLock);
  // Only the latest question is kept between drains.
  FPending.AskExit = std::string(AText);
}

void TConsoleWindow::CoreFinished() {
  std::lock_guard Lock(FLock);
  FPending.Finished = true;
}

// --- On the window's thread ---

void TConsoleWindow::Drain() {
  // The swap leaves FPending empty and holds the lock only for the exchange, so core threads never
  // wait while widgets are updated.
  TPending P;
  {
    std::lock_guard Lock(FLock);
    std::swap(P, FPending);
  }
  if (P.Cleared)
    Memo_msg->clear();
  if (!P.Lines.empty()) {
    QString Batch;
    for (const std::string& Line : P.Lines) {
      if (!Batch.isEmpty())
        Batch += '\n';
      Batch += Q(Line);
    }
    // An empty line would be lost at the end of a batch joined this way.
    if (P.Lines.size() == 1 && P.Lines.front().empty())
      Memo_msg->appendPlainText(QString());
    else
      Memo_msg->appendPlainText(Batch);
  }
  if (P.View)
    Apply(*P.View);
  for (const std::string& Text : P.Messages) {
    // open() shows each box window-modal without blocking Drain, so several boxes can be open at
    // once; each deletes itself when closed.
    auto* Box = new QMessageBox(QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                                Q(Text), QMessageBox::Ok, this);
    Box->setObjectName("Message");
    Box->setAttribute(Qt::WA_DeleteOnClose);
    Box->open();
  }
  if (P.AskExit)
    Confirm(*P.AskExit);
  // FFinished makes the shutdown run once. close() then passes through closeEvent, which accepts
  // because FFinished is already set.
  if (P.Finished && !FFinished) {
    FFinished = true;
    FDrainTimer->stop();
    // The QPointers are null once their dialog has been deleted, so only dialogs that are still
    // open are rejected.
    if (FReg)
      FReg->reject();
    if (FConfirm)
      FConfirm->reject();
    close();
    // quit() ends QApplication::exec(), which hiding the last window alone would not do here.
    QCoreApplication::quit();
  }
}

void TConsoleWindow::ApplyButton(QToolButton* AButton, const TConsoleButtonView& AView) {
  AButton->setText(Q(AView.Caption));
  AButton->setEnabled(AView.Enabled);
}

void TConsoleWindow::Apply(const TConsoleView& V) {
  // FView is stored first, so closeEvent and OpenRegDialog read the newest view even while later
  // updates wait in the queue.
  FView = V;
  setWindowTitle(Q(V.Caption));
  const QString Banner = Q(V.Banner);
  // The banner is split at its first newline. "A\nB" shows a bold "A" over a grey "B". Without a
  // newline, Break is -1, left(-1) returns the whole text, and the second span stays empty. Both
  // parts are HTML-escaped because the label renders rich text.
  const qsizetype Break = Banner.indexOf('\n');
  Label6->setText("<span style='font-size:18px;font-weight:bold'>" +
                  Banner.left(Break).toHtmlEscaped() + "</span><br><span style='color:#606266'>" +
                  (Break < 0 ? QString() : Banner.mid(Break + 1).toHtmlEscaped()) + "</span>");
  Label_Hours->setText(Q(V.Hours));
  Panel_Top->setEnabled(V.TopEnabled);
  ApplyButton(ToolButton_Start, V.Start);
  ApplyButton(ToolButton_Stop, V.Stop);
  ApplyButton(ToolButton_Debug, V.Debug);
  ApplyButton(ToolButton_Clear, V.Clear);
  ApplyButton(ToolButton_DB, V.DB);
  ApplyButton(ToolButton_Gitee, V.Gitee);
  ApplyButton(ToolButton_Expand, V.Expand);
  // The export button is released once the core's view reports an Acted count at or past the Html
  // action it waits for.
  if (FExporting && V.Acted >= FExportAnswered)
    FExporting = false;
  ToolButton_CreateHtml->setText(Q(V.Html.Caption));
  ToolButton_CreateHtml->setEnabled(V.Html.Enabled && !FExporting);

  // What the operator is typing is not overwritten by a copy that predates it.
  if (!SpinEdit_Port->hasFocus() && SpinEdit_Port->value() != V.Port) {
    // The blocker stops setValue from emitting valueChanged, so a model update is not sent back to
    // the core as a Port action.
    const QSignalBlocker Block(SpinEdit_Port);
    SpinEdit_Port->setValue(V.Port);
  }
  SpinEdit_Port->setEnabled(V.PortEnabled);
  QRadioButton* Radios[] = {RadioButton_Local, RadioButton_Public, RadioButton_Third};
  for (int I = 0; I < 3; ++I) {
    Radios[I]->setToolTip(Q(V.ResourceHint));
    // A Resource outside 0 to 2 checks no button and leaves the current choice. A button that is
    // already checked is left alone.
    if (I == V.Resource && !Radios[I]->isChecked())
      Radios[I]->setChecked(true);
  }
  Panel_Resource->setToolTip(Q(V.ResourceHint));

  // The list is rebuilt only when a name or the count differs, so unchanged updates keep the
  // selection and scroll position.
  bool SameApps = ListView_Apps->count() == static_cast<int>(V.Apps.size());
  for (int I = 0; SameApps && I < ListView_Apps->count(); ++I)
    SameApps = ListView_Apps->item(I)->text() == Q(V.Apps[static_cast<size_t>(I)]);
  if (!SameApps) {
    ListView_Apps->clear();
    const QIcon Icon = style()->standardIcon(QStyle::SP_FileIcon);
    for (const std::string& App : V.Apps)
      new QListWidgetItem(Icon, Q(App), ListView_Apps);
  }

  Panel_Title->setText(Q(V.ProgressTitle));
  Label_Progress->setText(Q(V.ProgressCaption));
  Panel_Progress->setVisible(V.ProgressVisible);
  if (V.ProgressVisible) {
    // The panel is re-centred and raised above its siblings each time a view shows it.
    PlaceProgress();
    Panel_Progress->raise();
  }
}

void TConsoleWindow::PlaceProgress() {
  // Centres the panel in the window. A width of 800 gives x = (800 - 300) / 2 = 250.
  Panel_Progress->move((width() - Panel_Progress->width()) / 2,
                       (height() - Panel_Progress->height()) / 2);
}

void TConsoleWindow::resizeEvent(QResizeEvent* AEvent) {
  QWidget::resizeEvent(AEvent);
  PlaceProgress();
}

void TConsoleWindow::OpenRegDialog() {
  // Only one dialog at a time: further clicks are ignored while FReg is alive.
  if (FReg)
    return;
  Act(TConsoleAction::Expand);
  // The dialog takes its texts from FView.Reg as it is after the Expand action was sent; views
  // applied later do not change it.
  FReg = new TRegDialog(this, FView.Reg);
  FReg->setAttribute(Qt::WA_DeleteOnClose);
  // finished fires on accept, reject or the title-bar close, so the core hears RegClosed in every
  // case, including when Drain rejects it at shutdown.
  connect(FReg, &QDialog::finished, this, [this](int) { Act(TConsoleAction::RegClosed); });
  // Modal over the whole application, as the design's dialog is; show() keeps that (open()
  // would make it modal to the console only), and the loop runs on for the core's updates.
  FReg->show();
}

void TConsoleWindow::Confirm(const std::string& AText) {
  // A question that arrives while one is open is dropped.
  if (FConfirm)
    return;
  FConfirm = new QMessageBox(QMessageBox::Question, QApplication::applicationDisplayName(),
                             Q(AText), QMessageBox::Ok | QMessageBox::Cancel, this);
  FConfirm->setObjectName("ConfirmExit");
  FConfirm->setAttribute(Qt::WA_DeleteOnClose);
  connect(FConfirm, &QMessageBox::finished, this, [this](int Answer) {
    // Only OK sends Close; Cancel or closing the box sends nothing to the core.
    if (Answer == QMessageBox::Ok)
      Act(TConsoleAction::Close);
  });
  FConfirm->open();
}

bool TConsoleWindow::eventFilter(QObject* AWatched, QEvent* AEvent) {
  // Returning true keeps the list from handling the double-click itself. The row sent is that of
  // the first selected item, or -1 when nothing is selected.
  if (AWatched == ListView_Apps->viewport() && AEvent->type() == QEvent::MouseButtonDblClick) {
    const auto Selected = ListView_Apps->selectedItems();
    Act(TConsoleAction::OpenApp, Selected.isEmpty() ? -1 : ListView_Apps->row(Selected.front()));
    return true;
  }
  return QWidget::eventFilter(AWatched, AEvent);
}

void TConsoleWindow::closeEvent(QCloseEvent* AEvent) {
  // This is reached only from Drain, after CoreFinished, so the close goes through.
  if (FFinished) {
    AEvent->accept();
    return;
  }
  // The core decides and, once the operator says OK, ends; the window follows it.
  AEvent->ignore();
  if (FConfirm)
    return;
  // Refused while the plug-ins load, without a message.
  if (FView.ProgressVisible)
    return;
  // The core answers through AskExit, which opens the confirmation box. Its OK sends Close, and
  // the window ends only when CoreFinished is drained.
  Act(TConsoleAction::CloseQuery);
}

} // namespace tarvo
