/*
 * Turns the events and the contents of a folder tree into strings and keys that a test can compare
 * in one step. RecordingTree adds a line for each callback in the order they arrive, and answers
 * two of them through their reference arguments with values the test sets beforehand. The free
 * functions inspect the widget itself; they identify nodes by the key stored under kNodeKeyRole in
 * column 0, while childTexts reads the visible label.
 */
#pragma once
// Helpers of the folder-tree tests: an observer that records the controller's events as
// lines, node lookups by key, and screenshots into the build's test-output folder.
#include "trees/ui/cdtree.h"

#include "foundation/ui/ncprogui.h"

#include <QDir>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <string>
#include <vector>

namespace qel::trees::test {

using ui::cDTree;

class RecordingTree : public ui::cDTreeEvents {
public:
    std::vector<std::string> events;
    bool refresh = false;  // the answer to KeyDownBeforeRefresh
    int32_t dragEffect = -1;  // the answer to OLEDragOver (-1: left as offered)

    void Change(const std::string& path) override { events.push_back("Change " + path); }
    void ProgressBarStart(int32_t lo, int32_t hi) override {
        events.push_back("Start " + std::to_string(lo) + " " + std::to_string(hi));
    }
    void ProgressBarSet(int32_t v) override { events.push_back("Set " + std::to_string(v)); }
    void ProgressBarEnd() override { events.push_back("End"); }
    void BeforeAddDriveAtCreate() override { events.push_back("Create"); }
    void NodeClick(QTreeWidgetItem*& node) override { events.push_back("NodeClick " + key(node)); }
    void DblClick(QTreeWidgetItem*& node) override { events.push_back("DblClick " + key(node)); }
    void KeyDownBeforeRefresh(int16_t& code, int16_t& shift, bool& bRefresh) override {
        events.push_back("KeyBefore " + std::to_string(code) + " " + std::to_string(shift));
        // Overwrites whatever the caller passed in, so a test that wants the refresh must set the
        // field before the key is sent.
        bRefresh = refresh;
    }
    void KeyDownAfterRefresh(int16_t& code, int16_t&) override { events.push_back("KeyAfter " + std::to_string(code)); }
    void Expand(std::string& path) override { events.push_back("Expand " + path); }
    void OLEDragOver(const QMimeData*&, int32_t& effect, int16_t&, int16_t&, float&, float&, int16_t& state) override {
        events.push_back("DragOver " + std::to_string(state));
        // 0 is a real answer and is written back; only a negative value leaves the offered effect.
        if (dragEffect >= 0) effect = dragEffect;
    }
    void OLEDragDrop(const QMimeData*&, int32_t&, int16_t&, int16_t&, float&, float&) override {
        events.push_back("Drop");
    }

    // The events that start with prefix.
    std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> out;
        // Searching backwards from position 0 can match only at the start of the line. The prefix
        // Key, for example, returns both the KeyBefore and the KeyAfter lines, in the order they
        // came.
        for (const std::string& e : events)
            if (e.rfind(prefix, 0) == 0) out.push_back(e);
        return out;
    }
    // A null node gives "(none)", while a node that carries no key gives an empty string, so the
    // two can be told apart.
    static std::string key(const QTreeWidgetItem* node) {
        return node ? node->data(0, foundation::ui::kNodeKeyRole).toByteArray().toStdString() : "(none)";
    }
};

inline QTreeWidgetItem* node(QTreeWidget& tree, const std::string& key) {
    return foundation::ui::findNodeByKey(&tree, key);
}

// Accepts null, so the result of a lookup can go straight in; a missing parent then looks the same
// as one without children.
inline std::vector<std::string> childKeys(const QTreeWidgetItem* item) {
    std::vector<std::string> keys;
    for (int i = 0; item && i < item->childCount(); ++i) keys.push_back(RecordingTree::key(item->child(i)));
    return keys;
}

inline std::vector<std::string> childTexts(const QTreeWidgetItem* item) {
    std::vector<std::string> texts;
    for (int i = 0; item && i < item->childCount(); ++i) texts.push_back(item->child(i)->text(0).toStdString());
    return texts;
}

// Every item of the tree with a key.
inline int countKeys(QTreeWidget& tree, const std::string& key) {
    int n = 0;
    // An explicit stack reaches every level, expanded or not. The visiting order is of no matter
    // for a count, and a result above 1 reveals a key that was added twice.
    std::vector<QTreeWidgetItem*> todo;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) todo.push_back(tree.topLevelItem(i));
    while (!todo.empty()) {
        QTreeWidgetItem* it = todo.back();
        todo.pop_back();
        if (RecordingTree::key(it) == key) ++n;
        for (int i = 0; i < it->childCount(); ++i) todo.push_back(it->child(i));
    }
    return n;
}

// The result of the save is ignored, so a picture that cannot be written does not fail the test.
inline void saveScreenshot(QWidget& widget, const std::string& name) {
    const QString folder = QString(QEL_TEST_OUTPUT_DIR) + "/trees";
    QDir().mkpath(folder);
    widget.grab().save(folder + "/" + QString::fromStdString(name) + ".png");
}

}  // namespace qel::trees::test
