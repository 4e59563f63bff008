// Printing: the line layout (wrapping at blanks, continuation lines, pages), and whole jobs
// from the view into a PDF file, read back with pdfinfo and pdftotext.
#include "noxlog/print/logprinter.h"
#include "noxlog/print/logprintlayout.h"
#include "runprogram.h"
#include "uifixture.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPageSize>
#include <QPrinter>

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace noxlogtest;
using namespace qel::noxlog;
using print::LogPrintLayout;
using print::PrintLine;

std::string joined(const std::vector<PrintLine>& lines) {
    std::string all;
    for (const auto& l : lines) all += l.text;
    return all;
}

// Words of 3 to 14 letters between single blanks, 250 characters in all.
std::string wordyRecord() {
    std::string r;
    for (int i = 0; r.size() < 250; ++i) {
        if (!r.empty()) r += ' ';
        r += std::string(3 + (i * 7) % 12, static_cast<char>('a' + i % 26));
    }
    r.resize(250);
    return r;
}

TEST(PrintLayoutTest, LinesBreakAtTheLastBlankWithinTwentyCharacters) {
    const LogPrintLayout layout(60, 100);
    struct Case {
        std::string name;
        std::string record;
        int number;
    } cases[] = {
        {"words", wordyRecord(), 1},
        {"no blanks", std::string(260, 'x'), 2000},
        {"blank just past the look-back", std::string(75, 'y') + " " + std::string(150, 'z'), 7},
        {"one line", std::string(93, 'q'), 12},
        {"multi-byte text", std::string(40, 'k') + " \xE3\x83\xAD\xE3\x82\xB0 " + std::string(120, 'm'), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PrintLine> lines = layout.recordLines(c.record, c.number);
        ASSERT_FALSE(lines.empty());
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, " %04d  ", c.number);
        const std::string full = prefix + c.record;
        // Nothing lost, nothing added: the pieces make the numbered record.
        EXPECT_EQ(joined(lines), full);
        EXPECT_FALSE(lines[0].continuation);
        std::size_t at = 0;  // byte offset of the line in full
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& text = lines[i].text;
            EXPECT_EQ(lines[i].continuation, i > 0);
            const QString chars = QString::fromStdString(text);
            const int width = i == 0 ? 100 : 93;
            EXPECT_LE(chars.size(), width) << i;
            if (i + 1 < lines.size()) {
                // The window of 20 characters before the cut, after the line's first one.
                const QString rest = QString::fromStdString(full.substr(at));
                const int from = std::max(1, width - 20);
                const int lastBlank = rest.left(width).lastIndexOf(' ');
                if (lastBlank >= from) {
                    EXPECT_EQ(chars.size(), lastBlank) << i;  // ends at the last blank
                    EXPECT_EQ(lines[i + 1].text.front(), ' ');
                } else {
                    EXPECT_EQ(chars.size(), width) << i;  // cut where the room ends
                }
            }
            at += text.size();
        }
    }
    // A record without blanks: 100, then 93 a line.
    const auto plain = layout.recordLines(std::string(260, 'x'), 1);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0].text.size(), 100u);
    EXPECT_EQ(plain[1].text.size(), 93u);
    EXPECT_EQ(plain[2].text.size(), 74u);
}

TEST(PrintLayoutTest, PagesHoldLLinesAndNumbersStartWhereAsked) {
    const LogPrintLayout layout(4, 100);
    const std::vector<std::string> records(5, std::string(250, 'r'));  // 3 lines each
    const auto pages = layout.pages(records, 201);
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[0].size(), 4u);
    EXPECT_EQ(pages[3].size(), 3u);
    EXPECT_EQ(pages[0][0].text.substr(0, 7), " 0201  ");
    EXPECT_EQ(pages[1][0].text.substr(0, 7), "rrrrrrr");  // a record runs on over the page end
    EXPECT_EQ(pages[3][0].text.substr(0, 7), " 0205  ");
}

TEST(PrintLayoutTest, TooSmallAnAreaLaysOutNothing) {
    struct Case {
        int lines, chars;
        bool fits;
    } cases[] = {{0, 100, false}, {-1, 100, false}, {60, 7, false}, {60, 0, false}, {1, 8, true}};
    for (const auto& c : cases) {
        const LogPrintLayout layout(c.lines, c.chars);
        EXPECT_EQ(layout.fits(), c.fits) << c.lines << "x" << c.chars;
        const auto pages = layout.pages({std::string(40, 'a') + " b"}, 1);
        EXPECT_EQ(pages.empty(), !c.fits);
        std::string all;
        for (const auto& page : pages) all += joined(page);
        EXPECT_EQ(all, c.fits ? " 0001  " + std::string(40, 'a') + " b" : "");
    }
}

// The default printer as tests see it: a PDF file (A4, 300 dpi), or none at all.
class PdfPrinters : public print::PrinterFactory {
public:
    explicit PdfPrinters(std::string path) : path_(std::move(path)) {}
    std::unique_ptr<QPrinter> defaultPrinter() override {
        ++calls;
        if (none) return nullptr;
        return make();
    }
    std::unique_ptr<QPrinter> make() const {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(QString::fromStdString(path_));
        p->setPageSize(pageSize);
        p->setResolution(300);
        return p;
    }
    int calls = 0;
    bool none = false;
    QPageSize pageSize{QPageSize::A4};

private:
    std::string path_;
};

// The family otherfixedfont.conf makes the system's fixed font resolve to.
constexpr const char* kOtherFixedFamily = "Noto Sans Mono CJK JP";

class PrintTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        const char* variant = std::getenv("QEL_TEST_VARIANT");
        if (variant && std::string(variant) == "otherfixedfont") {
            // The run under another fixed font shows something only where that font is there
            // and the system's fixed font is it, not the print face.
            if (!QFontDatabase::families().contains(QString::fromUtf8(kOtherFixedFamily)))
                GTEST_SKIP() << "no second fixed font: " << kOtherFixedFamily << " is not installed";
            const QFontInfo fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            ASSERT_EQ(fixed.family().toStdString(), kOtherFixedFamily);
            ASSERT_NE(fixed.family().toStdString(), print::kPrintFace);
        }
        pdf = work() + "/log.pdf";
        printers = std::make_unique<PdfPrinters>(pdf);
    }
    void open() {
        openFrame();
        view()->setPrinterFactory(printers.get());
    }
    // 2100 records, three of them long (a path of 200 characters).
    void writeLongRing() {
        uint16_t h = 0;
        ASSERT_EQ(cnc_allclibhndl3("127.0.0.1", port, 5, &h), 0);
        for (int i = 0; i < 1000; ++i) cnc_setpath(h, 1);
        for (int i = 0; i < 3; ++i) cnc_pdf_add(h, ("//CNC_MEM/USER/" + std::string(185, static_cast<char>('A' + i))).c_str());
        for (int i = 0; i < 1095; ++i) cnc_setpath(h, 1);
        ASSERT_EQ(cnc_freelibhndl(h), 0);
    }
    int pdfPages() {
        const Finished info = runProgram({"pdfinfo", pdf});
        EXPECT_EQ(info.status, 0) << info.err;
        std::smatch m;
        EXPECT_TRUE(std::regex_search(info.out, m, std::regex(R"(Pages:\s+(\d+))"))) << info.out;
        return m.empty() ? -1 : std::stoi(m[1]);
    }
    // The text of each page, line by line.
    std::vector<std::vector<std::string>> pdfText() {
        const Finished text = runProgram({"pdftotext", "-layout", pdf, "-"});
        EXPECT_EQ(text.status, 0) << text.err;
        std::vector<std::vector<std::string>> pages(1);
        std::istringstream in(text.out);
        std::string line;
        while (std::getline(in, line)) {
            while (!line.empty() && line.front() == '\f') {
                pages.emplace_back();
                line.erase(0, 1);
            }
            pages.back().push_back(line);
        }
        while (!pages.empty() && std::all_of(pages.back().begin(), pages.back().end(),
                                             [](const std::string& l) { return l.find_first_not_of(' ') == std::string::npos; }))
            pages.pop_back();
        return pages;
    }

    std::string pdf;
    std::unique_ptr<PdfPrinters> printers;

};

// The numbers of the record lines of a page, in order, and the indents of all its lines.
struct PageScan {
    std::vector<int> numbers;
    std::vector<int> recordIndents;
    std::vector<int> continuationIndents;
};

PageScan scan(const std::vector<std::string>& page) {
    static const std::regex recordLine(R"(^( *)(\d{4}) +\d{4}/\d\d/\d\d )");
    PageScan s;
    for (const auto& line : page) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) continue;
        std::smatch m;
        if (std::regex_search(line, m, recordLine)) {
            s.numbers.push_back(std::stoi(m[2]));
            s.recordIndents.push_back(static_cast<int>(m[1].length()));
        } else {
            s.continuationIndents.push_back(static_cast<int>(indent));
        }
    }
    return s;
}

TEST_F(PrintTest, AllRecordsPrintInOrderWithWrappedContinuations) {
    writeLongRing();
    open();
    dialogs.onPrintRange = [](bool& all) {
        all = true;
        return true;
    };
    view()->OnFilePrint();
    ASSERT_EQ(printers->calls, 1);
    EXPECT_TRUE(prompt.requests().empty());
    EXPECT_TRUE(doc->m_listAll.empty());  // emptied after an "all" job

    // The page count follows from the layout of this printer.
    auto probe = printers->make();
    const print::DeviceMetrics m = print::deviceMetrics(*probe);
    // The named face the setup installs, whatever the system's fixed font is.
    EXPECT_EQ(QFontInfo(m.font).family().toStdString(), print::kPrintFace);
    ASSERT_GT(m.linesPerPage, 10);
    ASSERT_GT(m.charsPerLine, 60);
    CNoxlogDoc reader;
    bool changed = false;
    ASSERT_EQ(reader.ReadLogFile(&changed, nox::ringfile::kFileName), 0);
    ASSERT_EQ(reader.GetAllRecords(), 2000);
    std::size_t lines = 0;
    for (const auto& page : LogPrintLayout(m.linesPerPage, m.charsPerLine).pages(reader.m_listAll, 1))
        lines += page.size();
    const int expectedPages = static_cast<int>((lines + m.linesPerPage - 1) / m.linesPerPage);
    EXPECT_EQ(pdfPages(), expectedPages);

    const auto pages = pdfText();
    ASSERT_EQ(static_cast<int>(pages.size()), expectedPages);
    std::vector<int> numbers;
    std::set<int> recordIndents, continuationIndents;
    for (const auto& page : pages) {
        PageScan s = scan(page);
        numbers.insert(numbers.end(), s.numbers.begin(), s.numbers.end());
        recordIndents.insert(s.recordIndents.begin(), s.recordIndents.end());
        continuationIndents.insert(s.continuationIndents.begin(), s.continuationIndents.end());
    }
    ASSERT_EQ(numbers.size(), 2000u);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(numbers[i], i + 1);
    EXPECT_EQ(scan(pages.front()).numbers.front(), 1);
    EXPECT_EQ(scan(pages.back()).numbers.back(), 2000);
    // Record lines start at the margin; the long records' continuations 7 characters in.
    ASSERT_EQ(recordIndents.size(), 1u);
    ASSERT_FALSE(continuationIndents.empty());
    for (int indent : continuationIndents) EXPECT_EQ(indent, *recordIndents.begin() + 7);

    // Page 1 as a picture, for review.
    const std::string folder = QEL_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(folder);
    const char* variant = std::getenv("QEL_TEST_VARIANT");  // a second run under other fonts
    const std::string name = "noxlog-print-page1" + (variant ? std::string("-") + variant : "");
    const Finished png = runProgram(
        {"pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf, folder + "/" + name});
    EXPECT_EQ(png.status, 0) << png.err;
}

TEST_F(PrintTest, ThisPagePrintsThePageFromItsFirstNumber) {
    writeRecords(2100);
    open();
    view()->OnNextPage();
    dialogs.onPrintRange = [](bool& all) {
        all = false;
        return true;
    };
    view()->OnFilePrint();
    EXPECT_FALSE(view()->m_bPrintAll);
    std::vector<int> numbers;
    for (const auto& page : pdfText()) {
        const PageScan s = scan(page);
        numbers.insert(numbers.end(), s.numbers.begin(), s.numbers.end());
    }
    ASSERT_EQ(numbers.size(), 200u);
    EXPECT_EQ(numbers.front(), 201);
    EXPECT_EQ(numbers.back(), 400);
}

TEST_F(PrintTest, CancelNoPrinterAndATinyPagePrintNothing) {
    writeRecords(50);
    open();
    auto* v = view();
    // Cancel in the range dialog: the last choice stays, no job.
    v->m_bPrintAll = false;
    dialogs.onPrintRange = [](bool& all) {
        all = true;
        return false;
    };
    v->OnFilePrint();
    EXPECT_FALSE(v->m_bPrintAll);
    EXPECT_EQ(printers->calls, 0);

    dialogs.onPrintRange = [](bool& all) {
        all = true;
        return true;
    };
    printers->none = true;
    v->OnFilePrint();
    EXPECT_TRUE(v->m_bPrintAll);
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].text, "Error: No printer is available.");
    EXPECT_EQ(prompt.requests()[0].flags, 48);
    EXPECT_FALSE(qel::test::fileExists(pdf));

    // A page too small for one continuation line.
    printers->none = false;
    printers->pageSize = QPageSize(QSizeF(12, 12), QPageSize::Millimeter);
    v->OnFilePrint();
    ASSERT_EQ(prompt.requests().size(), 2u);
    EXPECT_EQ(prompt.requests()[1].text, "Error: The printable area is too small.");
    EXPECT_FALSE(qel::test::fileExists(pdf));
}

}  // namespace
