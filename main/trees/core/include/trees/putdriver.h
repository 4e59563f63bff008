#pragma once
// Runs one put's plan (PutPlan) against a server and the journal through their ports: it makes the
// names and copies the plan's steps need, records each name before it is made, drops a record once
// its name is gone, and feeds back what each call returned, judged by proof.h. It concludes nothing
// itself.
#include "trees/putplan.h"
#include "trees/serverport.h"

#include <map>
#include <string>

namespace qel::trees {

class PutDriver {
public:
    // How the put ended.
    struct End {
        bool placed = false;     // the whole new program has the name
        bool cancelled = false;  // a step ended by the Cancel
        PutPlan::Holds holds = PutPlan::Holds::AsBefore;
        PutPlan::Before before = PutPlan::Before::Unknown;
        // The put's reply: the program's STOR's where it was placed, else the reply of the step
        // the put failed by.
        std::string reply;
        std::string target;        // the program's name on the server
        std::string aside;         // Holds::Aside: where the older program lies on the server
        std::string temp;          // Holds::Aside: the new program's temporary, where it stays
        std::string putBackReply;  // Holds::Aside: why the older program is not back
        std::string olderCopy;     // Holds::OlderOnPc: the older program's copy on the PC
    };

    // target: the program's absolute server path; text: the put's type. ways is what the folder of
    // target taught, which the plan updates as its steps teach.
    PutDriver(ServerPort& server, JournalPort& journal, ServerWays& ways, std::string target, bool text);
    ~PutDriver();  // removes the copies no record names
    PutDriver(const PutDriver&) = delete;
    PutDriver& operator=(const PutDriver&) = delete;

    End run();

private:
    using Step = PutPlan::Step;
    using Left = PutPlan::Left;

    PutPlan::Result runStep(Step step);
    // A call's result for the plan, its text kept as the last reply.
    PutPlan::Result result(const Reply& reply);
    // The same for the command verb naming path (a rename's: onto to), which the plan takes as the
    // ask a lesson's proof keeps.
    PutPlan::Result result(const Reply& reply, const std::string& verb, const std::string& path,
                           const std::string& to = {});
    PutPlan::Result local(const std::string& why);
    // Records a new name for left before it is made (a record left under it before stays); false,
    // the reason kept, when the record cannot be written: then the name is not made.
    bool make(Left left, const std::string& path, const char* kind);
    void dropGone();
    bool keepSent();
    PutPlan::Result findTarget();
    PutPlan::Result readOlder();
    // The program's name read back and judged against what is expected of it.
    PutPlan::Result readName(const Expected& expected);
    void removeCopy(std::string& path);

    ServerPort& server_;
    JournalPort& journal_;
    const std::string target_;
    const bool text_;
    PutPlan plan_;
    std::map<Left, std::string> names_;    // server paths of the names made
    std::map<Left, std::string> records_;  // their records in the journal
    std::string sent_;                     // a copy of what the put sends, where a record needs it
    std::string older_;                    // the older program read back (the plain road)
    Proof sentProof_, olderProof_;
    int64_t given_ = -1;  // the size the server gives for the program's name (FindTarget)
    std::string last_;    // the reply of the last call
    std::string stored_;  // the reply to the program's STOR
    std::string putBackReply_;
};

}  // namespace qel::trees
