// The Error page's windows over the core's model: the page window with its
// list and the buttons Clear, Details, Print and Save, the list of entries,
// and the modal details dialog with Print and Save.
#pragma once
#include <QTreeWidget>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "error_page.h"
#include "fe_dialogs.h"
#include "info_panel.h"
#include "plain_windows.h"
#include "tab_item.h"

class RunHost;
class ZVXPrinter;
class ZVXErrorTabView;

namespace geom {
// Clear, Details, Print and Save: the larger of 140 and the widest caption
// + 30 wide, 40 high, 15 apart, centred on a row 70 above the bottom.
std::array<UiRect, 4> ErrorPageButtons(int32_t pageWidth, int32_t pageHeight, int32_t widestCaption);
// The counts and codes a sixth each; device and description a third each,
// a quarter each in factory mode (one column more).
std::vector<int32_t> ErrorListColumnWidths(int32_t listWidth, bool factory);
}  // namespace geom

// The list of entries; a double click shows the entry's details.
class ZVXErrorListWindow : public QTreeWidget {
public:
    static constexpr int32_t kId = 200;
    ZVXErrorListWindow(QWidget* parent, const UiRect& rect, bool factory);
    bool Factory() const { return factory_; }
    void OnDoubleClick(std::function<void()> handler) { doubleClick_ = std::move(handler); }

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    bool factory_;
    std::function<void()> doubleClick_;
};

// The page window: routes its buttons' commands to the page.
class ZVXErrorWindow : public ZVXGrayWindow {
public:
    static constexpr int32_t kClear = 9075, kDetails = 9076, kPrint = 9078, kSave = 9079;
    ZVXErrorWindow(QWidget* parent, int32_t width, int32_t height, ZVXErrorTabView* page);
    void Command(int32_t id);

protected:
    // A border with a sunken edge.
    void paintEvent(QPaintEvent*) override;

private:
    ZVXErrorTabView* page_;
};

// The Error tab page: shows the core's model and is its view while both
// exist, that is while the model is the Error page of the session `host`
// shows.
class ZVXErrorTabView : public ZVXTabItem, public ErrorPageView {
public:
    ZVXErrorTabView(ZVXTabControl* tabControl, ZVXErrorTabItem* model, ZVXPrinter* printer, const RunHost& host);
    ~ZVXErrorTabView() override;

    void EntryAdded(int32_t index) override;
    void EntryCountChanged(int32_t index) override;
    void ListRebuilt() override;
    void SelectEntry(int32_t index) override;
    void EnableDetails(bool enabled) override;
    bool ShowErrorPrompt(const std::string& text) override;
    void ShowDetailsDialog(const std::string& text, int32_t index) override;
    std::optional<std::string> AskSaveFileName(const std::string& initialName) override;
    void PrintAll() override;

    // The focus goes to Details.
    void Activate() override;

    void CmClear();
    void CmDetails();
    void CmPrint();
    void CmSave();

    // The selected entry, -1 for none.
    int32_t SelectedIndex() const;
    ZVXErrorListWindow* List() const { return list_; }
    ZVXErrorWindow* Window() const { return window_; }
    ZVXButton* Button(int32_t id) const;
    // The model while it is the program's Error page, else null.
    ZVXErrorTabItem* Model() const;
    ZVXPrinter* Printer() const { return printer_; }

private:
    void CreateList();
    void fill_item(QTreeWidgetItem* item, int32_t index);

    ZVXErrorTabItem* model_;
    ZVXPrinter* printer_;
    const RunHost& host_;
    ZVXErrorWindow* window_;
    ZVXErrorListWindow* list_ = nullptr;
    std::array<ZVXButton*, 4> buttons_{};
};

// The details of one entry, modal, with Print (that entry's texts) and Save.
class ZVXErrorDialog : public ZVXDialog {
public:
    ZVXErrorDialog(QWidget* parent, int32_t resourceId, const std::string& text,
                   const std::vector<ZVXErrorEntry>& entries, int32_t entriesUsed, int32_t selected,
                   ZVXPrinter* printer, std::string reportTitle);
    int32_t Execute() { return exec(); }
    void CmPrint();
    // False when nothing was written.
    bool CmSave();
    ZVXInfoEdit* Edit() const { return edit_; }
    ZVXButton* OkButton() const { return ok_; }
    ZVXButton* PrintButton() const { return print_; }
    ZVXButton* SaveButton() const { return save_; }

private:
    std::string text_;
    const std::vector<ZVXErrorEntry>& slots_;
    int32_t entriesUsed_;
    int32_t selected_;
    ZVXPrinter* printer_;
    std::string reportTitle_;
    ZVXInfoEdit* edit_;
    ZVXButton* ok_;
    ZVXButton* print_;
    ZVXButton* save_;
};

// The title of the error printouts.
inline constexpr const char* kErrorPrintTitle = "Print Window";
