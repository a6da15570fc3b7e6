/*
 * Shows the error entries of a session on a tab page, with a list above four buttons, and one
 * entry's text in a details dialog. A button click goes through the page window's Command to the
 * page's Cm methods, which hand the work to the model. The page registers itself as the model's
 * view and keeps row n of the list equal to entry n. It reaches the model only through Model(),
 * which answers null once the session no longer holds it. Page and dialog share the printing
 * helper and the save-file request.
 */
#include "error_windows.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextOption>
#include <algorithm>
#include <cstdio>

#include "application.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/debug.h"
#include "printing.h"
#include "prompt_windows.h"
#include "front_end_session.h"
#include "run_host.h"

namespace {

// Captions, ids, rectangles and the page's buttons_ are matched by position, so a change of order
// must be made in both tables.
constexpr const char* kButtonCaptions[4] = {"Clear", "Details", "Print", "Save"};
constexpr int32_t kButtonIds[4] = {ZVXErrorWindow::kClear, ZVXErrorWindow::kDetails, ZVXErrorWindow::kPrint,
                                   ZVXErrorWindow::kSave};
// Columns from this one on are centred, and it is the one cell EntryCountChanged rewrites.
constexpr int32_t kCountColumn = 2;

QString qs(const std::string& s) { return QString::fromUtf8(s.c_str()); }

ZVXSaveFileRequest text_file_request(const char* name) {
    ZVXSaveFileRequest r;
    // The filter has a zero byte between its two parts, so the length is given: 5 + 1 + 5 = 11.
    // Without it the string would end after the first part.
    r.filter = std::string("*.txt\0*.txt", 11);
    r.fileName = name;
    r.confirmOverwrite = true;
    return r;
}

// Prints nothing without a printer or when CheckError reports a problem. The page passes -1 as
// selected, while the dialog passes the index of the entry it shows.
void print_entries(ZVXPrinter* printer, QWidget* owner, const std::vector<ZVXErrorEntry>& entries, int32_t used,
                   int32_t selected, const std::string& reportTitle) {
    if (!printer || printer->CheckError(owner)) return;
    PrintAllErrorDetails printout(kPrintWindowTitle, entries, used, selected, reportTitle);
    printer->Print(printout, kPrintWindowTitle);
}

}  // namespace

// --- geometry ------------------------------------------------------------------------

std::array<UiRect, 4> geom::ErrorPageButtons(int32_t pageWidth, int32_t pageHeight, int32_t widestCaption) {
    const int32_t width = PageButtonWidth(widestCaption);
    const int32_t gap = 15;
    // Centres the row: with buttons 100 wide on a page of 600, the row is 4 * 100 + 3 * 15 = 445
    // and the buttons start at 77, 192, 307 and 422. They end 30 above the page's bottom edge.
    const int32_t row = 4 * width + 3 * gap;
    std::array<UiRect, 4> r;
    for (int32_t i = 0; i < 4; ++i) r[static_cast<size_t>(i)] = {(pageWidth - row) / 2 + i * (width + gap), pageHeight - 70, width, 40};
    return r;
}

std::vector<int32_t> geom::ErrorListColumnWidths(int32_t listWidth, bool factory) {
    // The factory's extra column comes out of the two text columns, so the
    // columns never add up to more than the list.
    const int32_t text = factory ? listWidth / 4 : listWidth / 3;
    // A list of 600 gives 200, 200, 100, 100, and for the factory 150, 150, 100, 100, 100.
    // Division rounds down, so the sum can fall short of the list width but not pass it.
    std::vector<int32_t> w = {text, text, listWidth / 6};
    if (factory) w.push_back(listWidth / 6);
    w.push_back(listWidth / 6);
    return w;
}

// --- the list ------------------------------------------------------------------------

ZVXErrorListWindow::ZVXErrorListWindow(QWidget* parent, const UiRect& r, bool factory)
    : QTreeWidget(parent), factory_(factory) {
    SetControlId(this, kId);
    setGeometry(r.x, r.y, r.width, r.height);
    setRootIsDecorated(false);
    // Rows must stay in entry order, because a row's position is used as the entry's index in the
    // model.
    setSortingEnabled(false);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Editing starts from the keyboard only, which leaves the double click free for opening the
    // details.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setSelectionMode(QAbstractItemView::SingleSelection);
    QStringList headings;
    for (const std::string& h : ZVXErrorTabItem::ColumnHeadings(factory)) headings << qs(h);
    setHeaderLabels(headings);
    // Otherwise Qt would stretch the last column past the width worked out for it below.
    header()->setStretchLastSection(false);
    // The columns share what the frame and a vertical scroll bar leave.
    const int32_t inside = r.width - 2 * frameWidth() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // A list narrower than its frame and scroll bar would give a negative width, so it is raised
    // to 0.
    const std::vector<int32_t> widths = geom::ErrorListColumnWidths(std::max(inside, 0), factory);
    for (size_t c = 0; c < widths.size(); ++c) {
        setColumnWidth(static_cast<int>(c), widths[c]);
        if (c >= kCountColumn) headerItem()->setTextAlignment(static_cast<int>(c), Qt::AlignCenter);
    }
    // The selection stays visible while the focus is elsewhere.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);
}

void ZVXErrorListWindow::mouseDoubleClickEvent(QMouseEvent* e) {
    // The base class handles the event first, so the selection is up to date when the callback
    // asks for it.
    QTreeWidget::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton && doubleClick_) doubleClick_();
}

// --- the page window -----------------------------------------------------------------

ZVXErrorWindow::ZVXErrorWindow(QWidget* parent, int32_t width, int32_t height, ZVXErrorTabView* page)
    : ZVXGrayWindow(parent, 0, 0, width, height, ""), page_(page) {}

void ZVXErrorWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = rect();
    frame.lineWidth = 2;
    // Added after initFrom, which sets the state from the widget and would overwrite the flag.
    frame.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_Frame, &frame, &p, this);
}

// Ids outside the four buttons are ignored. The page's methods look up the model again, so a click
// after the session has let go of it does nothing.
void ZVXErrorWindow::Command(int32_t id) {
    switch (id) {
    case kClear: page_->CmClear(); break;
    case kDetails: page_->CmDetails(); break;
    case kPrint: page_->CmPrint(); break;
    case kSave: page_->CmSave(); break;
    default: break;
    }
}

// --- the page ------------------------------------------------------------------------

ZVXErrorTabView::ZVXErrorTabView(ZVXTabControl* tabControl, ZVXErrorTabItem* model, ZVXPrinter* printer,
                                 const RunHost& host)
    : ZVXTabItem("Error", tabControl), model_(model), printer_(printer), host_(host) {
    QWidget* page = PageWindow();
    const int32_t w = page->width(), h = page->height();
    window_ = new ZVXErrorWindow(page, w, h, this);
    const QFontMetrics fm(QApplication::font());
    int32_t widest = 0;
    // The widest caption in the application's font sets one width for all four buttons.
    for (const char* c : kButtonCaptions) widest = std::max<int32_t>(widest, fm.horizontalAdvance(c));
    const std::array<UiRect, 4> r = geom::ErrorPageButtons(w, h, widest);
    for (size_t i = 0; i < 4; ++i) {
        auto* b = new ZVXButton(window_, kButtonIds[i], kButtonCaptions[i], r[i].x, r[i].y, r[i].width, r[i].height,
                                false);
        b->setAutoDefault(true);
        const int32_t id = kButtonIds[i];
        // The id is captured by value because the loop variable is gone by the time of a click.
        // With window_ as context, Qt drops the connection when that window is destroyed.
        QObject::connect(b, &QPushButton::clicked, window_, [this, id] { window_->Command(id); });
        buttons_[i] = b;
    }
    // The list must exist before the model gets this view, since the view's methods use list_
    // without a null test.
    CreateList();
    window_->show();
    if (ZVXErrorTabItem* m = Model()) {
        m->SetView(this);
        ListRebuilt();
        // The first entry is selected so that Details has something to show; with no entries the
        // button is turned off.
        if (m->EntriesUsed() > 0) SelectEntry(0);
        else EnableDetails(false);
    } else {
        EnableDetails(false);
    }
}

ZVXErrorTabView::~ZVXErrorTabView() {
    // Withdraws only if the model still points to this page, so another view registered since then
    // stays in place.
    if (ZVXErrorTabItem* m = Model(); m && &m->View() == this) m->SetView(nullptr);
}

ZVXErrorTabItem* ZVXErrorTabView::Model() const {
    const FrontEndSession* session = host_.Session();
    // model_ is compared with the session's page and not followed, so an address that has gone
    // stale is never read. Callers must handle null, which also covers a missing session.
    return model_ && session && session->errorPage == model_ ? model_ : nullptr;
}

ZVXButton* ZVXErrorTabView::Button(int32_t id) const {
    for (size_t i = 0; i < 4; ++i)
        if (kButtonIds[i] == id) return buttons_[i];
    return nullptr;
}

// The list is replaced, not emptied, because its columns are fixed when it is built and the
// factory level is asked again here. Rows and selection are lost.
void ZVXErrorTabView::CreateList() {
    const int32_t w = window_->width(), h = window_->height();
    delete list_;
    // The list leaves 90 at the bottom; the buttons start 70 above the edge, which makes a gap of
    // 20.
    list_ = new ZVXErrorListWindow(window_, {0, 0, w, std::max(h - 90, 0)}, ZVXErrorTabItem::IsFactoryUserLevel());
    // The callback belongs to the list object, so each new list needs it set again.
    list_->OnDoubleClick([this] { CmDetails(); });
    list_->show();
}

void ZVXErrorTabView::fill_item(QTreeWidgetItem* item, int32_t index) {
    const ZVXErrorTabItem* m = Model();
    if (!m) return;
    // The list's own factory setting is used, not the current user level, so that the texts match
    // the columns it was built with.
    const std::vector<std::string> texts = m->ColumnTexts(index, list_->Factory());
    for (size_t c = 0; c < texts.size(); ++c) {
        item->setText(static_cast<int>(c), qs(texts[c]));
        item->setTextAlignment(static_cast<int>(c), c >= kCountColumn ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    }
    // Without this flag the edit key allowed in the list would have no effect on the row.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
}

void ZVXErrorTabView::EntryAdded(int32_t index) {
    // Only an entry that follows the last row can be appended: with 3 rows, index 3 adds one,
    // while any other index rebuilds the whole list to keep rows and entries in step.
    if (index != list_->topLevelItemCount()) return ListRebuilt();
    fill_item(new QTreeWidgetItem(list_), index);
}

// Changes one cell in place, so the selection survives. An index without a row does nothing.
void ZVXErrorTabView::EntryCountChanged(int32_t index) {
    QTreeWidgetItem* item = list_->topLevelItem(index);
    const ZVXErrorTabItem* m = Model();
    if (!item || !m) return;
    const std::vector<std::string> texts = m->ColumnTexts(index, list_->Factory());
    if (texts.size() > kCountColumn) item->setText(kCountColumn, qs(texts[kCountColumn]));
}

// Leaves nothing selected, so a caller that needs a selection must call SelectEntry afterwards.
// Without a model the list stays empty.
void ZVXErrorTabView::ListRebuilt() {
    CreateList();
    const ZVXErrorTabItem* m = Model();
    if (!m) return;
    for (int32_t i = 0; i < m->EntriesUsed(); ++i) fill_item(new QTreeWidgetItem(list_), i);
}

void ZVXErrorTabView::SelectEntry(int32_t index) {
    if (QTreeWidgetItem* item = list_->topLevelItem(index)) {
        list_->setCurrentItem(item);
        // SelectedIndex accepts a row only when it is both current and selected, so both are set.
        item->setSelected(true);
    }
}

void ZVXErrorTabView::EnableDetails(bool enabled) { Button(ZVXErrorWindow::kDetails)->setEnabled(enabled); }

// Works without a model too, using language 0, and answers true in every case.
bool ZVXErrorTabView::ShowErrorPrompt(const std::string& text) {
    const ZVXErrorTabItem* m = Model();
    ZVXPromptWindow prompt(window_->window(), text, QColor(Qt::white), false, true,
                           m ? m->Session().settings.languageIndex : 0);
    prompt.Execute();
    return true;
}

void ZVXErrorTabView::ShowDetailsDialog(const std::string& text, int32_t index) {
    const ZVXErrorTabItem* m = Model();
    if (!m) return;
    ZVXErrorDialog dialog(window_->window(), kErrorDialogResource, text, m->Slots(), m->EntriesUsed(), index, printer_,
                          ReportProgramTitle(&m->Session()));
    dialog.Execute();
}

std::optional<std::string> ZVXErrorTabView::AskSaveFileName(const std::string& initialName) {
    const ZVXFileChoice choice = PrintChooser().ChooseSaveFile(window_->window(), text_file_request(initialName.c_str()));
    // Cancelling, a chooser error and an empty path all give the same empty answer, so the caller
    // cannot tell them apart.
    if (!choice.confirmed || choice.error != 0 || choice.path.empty()) return std::nullopt;
    return choice.path;
}

void ZVXErrorTabView::PrintAll() {
    const ZVXErrorTabItem* m = Model();
    if (m) print_entries(printer_, window_->window(), m->Slots(), m->EntriesUsed(), -1, ReportProgramTitle(&m->Session()));
}

void ZVXErrorTabView::Activate() { Button(ZVXErrorWindow::kDetails)->setFocus(); }

int32_t ZVXErrorTabView::SelectedIndex() const {
    const QTreeWidgetItem* item = list_->currentItem();
    // Qt can keep a current item that is no longer selected; that counts as no selection and
    // answers -1.
    if (!item || !item->isSelected()) return -1;
    return list_->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item));
}

void ZVXErrorTabView::CmClear() {
    if (ZVXErrorTabItem* m = Model()) m->Clear();
}

void ZVXErrorTabView::CmDetails() {
    // The index may be -1 when no row is selected; it is passed on as it is.
    if (ZVXErrorTabItem* m = Model()) m->ShowDetails(SelectedIndex());
}

void ZVXErrorTabView::CmPrint() {
    if (ZVXErrorTabItem* m = Model()) m->PrintAll();
}

void ZVXErrorTabView::CmSave() {
    if (ZVXErrorTabItem* m = Model()) m->SaveAs();
}

// --- the details dialog ----------------------------------------------------------------

ZVXErrorDialog::ZVXErrorDialog(QWidget* parent, int32_t resourceId, const std::string& text,
                               const std::vector<ZVXErrorEntry>& entries, int32_t entriesUsed, int32_t selected,
                               ZVXPrinter* printer, std::string reportTitle)
    : ZVXDialog(parent, resourceId, nullptr),
      text_(text),
      slots_(entries),
      entriesUsed_(entriesUsed),
      selected_(selected),
      printer_(printer),
      reportTitle_(std::move(reportTitle)) {
    const UiSize base = Metrics().DialogBaseUnits();
    setWindowTitle("Error Details");
    setModal(true);
    // Positions are in dialog units, with all buttons in one row. Auto-default is off for Print
    // and Save, so Enter keeps meaning OK even when one of them has the focus.
    auto button = [&](int32_t id, const char* caption, int32_t x, bool isDefault) {
        const UiRect r = DialogUnitRect(x, 160, 50, 14);
        auto* b = new ZVXButton(this, id, caption, r.x, r.y, r.width, r.height, isDefault);
        b->setAutoDefault(isDefault);
        return b;
    };
    ok_ = button(kErrorDialogOk, "OK", 60, true);
    print_ = button(kErrorDialogPrint, "Print", 124, false);
    save_ = button(kErrorDialogSave, "Save", 184, false);
    const UiRect line = DialogUnitRect(4, 144, 284, 1);
    auto* frame = new QFrame(this);
    SetControlId(frame, kErrorDialogLine);
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);
    // One dialog unit can come out thinner than 2 pixels, so the line is kept at least that high.
    frame->setGeometry(line.x, line.y, line.width, std::max(line.height, 2));

    // The text fills the dialog above the line, with the same margin all round.
    edit_ = new ZVXInfoEdit(this, -1, "", {10, 10, std::max(width() - 20, 40), std::max(line.y - 20, 40)}, false);
    QTextOption option = edit_->document()->defaultTextOption();
    QList<QTextOption::Tab> tabs;
    // A horizontal dialog unit is a quarter of the base width: with a base width of 8 the stops
    // fall at 0, 120, 240 and 340 pixels.
    for (const int32_t du : {0, 60, 120, 170}) tabs << QTextOption::Tab(du * base.width / 4.0, QTextOption::LeftTab);
    option.setTabs(tabs);
    edit_->document()->setDefaultTextOption(option);
    QString shown = qs(text_);
    // Only the displayed copy gets plain line ends; text_ keeps its own for the saved file.
    shown.replace("\r\n", "\n");
    edit_->setPlainText(shown);
    edit_->setReadOnly(true);

    // OK closes the dialog with its button id as the result, while Print and Save leave it open.
    connect(ok_, &QPushButton::clicked, this, [this] { done(kErrorDialogOk); });
    connect(print_, &QPushButton::clicked, this, [this] { CmPrint(); });
    connect(save_, &QPushButton::clicked, this, [this] { CmSave(); });
}

void ZVXErrorDialog::CmPrint() { print_entries(printer_, this, slots_, entriesUsed_, selected_, reportTitle_); }

// Answers true only when the file was written. Cancelling is tested first and stays silent; a
// chooser error shows a message.
bool ZVXErrorDialog::CmSave() {
    const ZVXFileChoice choice = PrintChooser().ChooseSaveFile(this, text_file_request("error.txt"));
    if (!choice.confirmed) return false;
    if (choice.error != 0) {
        char text[128];
        std::snprintf(text, sizeof text, "%s #%ld", "GetOpenFileName returned Error ", long(choice.error));
        plat::message_box(0, text, "WARNING", plat::kMbOk | plat::kMbIconError);
        return false;
    }
    if (choice.path.empty()) return false;
    // The file holds the report title, a heading, a blank line and then the text as it was passed
    // in.
    const std::string content = reportTitle_ + "\r\n" + "Error Details\r\n\r\n" + text_;
    return plat::replace_file(plat::map_path(choice.path), content);
}
