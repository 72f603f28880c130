/*
 * Turns a flow text into a list of owned parameter records and back again. read splits the text at
 * colons and then at commas, makes a record for each step name it knows and hands each name=value
 * item to the record made last. copy rebuilds each record by its algorithm name, and destroy
 * deletes them all, which both the destructor and copy rely on.
 */
#include "vexa/db/AlgoActions.h"

#include "vexa/platform/Msg.h"

namespace vexa {

namespace {

// Only these three exact names make a record; any other item, including a known name with spaces
// around it, gets null here and is then parsed as an option.
AlgoParam* createParam(std::string const& item) {
    if (item == "RegionAssign") return new RegionAssignParam();
    if (item == "RowPlace") return new RowPlaceParam();
    if (item == "GlobalMove") return new GlobalMoveParam();
    return nullptr;
}

}  // namespace

AlgoActions::~AlgoActions() {
    destroy();
}

void AlgoActions::read(std::string const& text) {
    // Options go to the record named last, across commas and colons alike; nothing is trimmed.
    AlgoParam* current = nullptr;
    std::size_t p = 0;
    while (true) {
        std::size_t e = text.find(':', p);
        if (e == std::string::npos) e = text.size();
        // A colon-delimited segment exactly one character long is skipped without any check; an
        // empty segment gives one empty item, which is also ignored.
        if (e - p != 1) {
            std::size_t s = p;
            while (true) {
                std::size_t c = text.find(',', s);
                // A comma past the segment's colon belongs to the next segment, so the item is cut
                // at the colon.
                if (c == std::string::npos || c > e) c = e;
                std::string item = text.substr(s, c - s);
                if (!item.empty()) {
                    if (AlgoParam* param = createParam(item)) {
                        m_algoParams.push_back(param);
                        current = param;
                    } else {
                        // The split is at the first '=', so the value may hold more: "a=b=c" gives
                        // name "a" and value "b=c".
                        std::size_t splitPos = item.find('=');
                        vexaAssertMsg(splitPos != std::string::npos, "must be in a format of name=value: %s",
                                      item.c_str());
                        std::string name = item.substr(0, splitPos);
                        std::string value = item.substr(splitPos + 1);
                        // An option before any step name has no record to go to.
                        bool flag = current != nullptr && current->set(name, value);
                        vexaAssertMsg(flag, "fail to set options %s = %s", name.c_str(), value.c_str());
                    }
                }
                if (c >= e) break;
                s = c + 1;
            }
        }
        if (e >= text.size()) break;
        p = e + 1;
    }
}

void AlgoActions::copy(AlgoActions const& rhs) {
    // Without this guard, destroy would delete the very records about to be copied.
    if (&rhs == this) return;
    destroy();
    m_algoParams.reserve(rhs.m_algoParams.size());
    for (AlgoParam const* param : rhs.m_algoParams) {
        // The names tested here must match those in createParam; a record of any other name stops
        // the program.
        std::string algo = param->algo();
        if (algo == "RegionAssign")
            m_algoParams.push_back(new RegionAssignParam(static_cast<RegionAssignParam const&>(*param)));
        else if (algo == "RowPlace")
            m_algoParams.push_back(new RowPlaceParam(static_cast<RowPlaceParam const&>(*param)));
        else if (algo == "GlobalMove")
            m_algoParams.push_back(new GlobalMoveParam(static_cast<GlobalMoveParam const&>(*param)));
        else
            vexaAssertFail("unknown algorithm %s", algo.c_str());
    }
}

AlgoActions::operator std::string() const {
    std::string s;
    // Options are not written back: a flow read from "RowPlace,numRows=3:GlobalMove" prints as
    // "RowPlace:GlobalMove:".
    for (AlgoParam const* param : m_algoParams) s += param->algo() + ":";
    return s;
}

void AlgoActions::destroy() {
    // After clear the vector holds no pointers, so a second destroy deletes nothing.
    for (AlgoParam* param : m_algoParams) delete param;
    m_algoParams.clear();
}

}  // namespace vexa
