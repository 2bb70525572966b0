// Ownership of components: an owner destroys what it owns, newest first; a component
// destroyed on its own leaves its owner; names are found among direct components only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TComponent.h"

namespace {

// Records the order in which components die.
struct Probe : db::TComponent {
    Probe(db::TComponent* owner, std::string name, std::vector<std::string>& log)
        : db::TComponent(owner), log_(log) {
        Name = std::move(name);
    }
    ~Probe() override { log_.push_back(Name); }
    std::vector<std::string>& log_;
};

TEST(TComponentTest, OwnerDestroysWhatItOwnsNewestFirst) {
    std::vector<std::string> log;
    {
        db::TComponent owner;
        new Probe(&owner, "a", log);
        auto* b = new Probe(&owner, "b", log);
        new Probe(b, "b1", log);
        auto* c = new Probe(&owner, "c", log);
        new Probe(&owner, "d", log);
        EXPECT_EQ(owner.FindComponent("c"), c);
        EXPECT_EQ(owner.FindComponent("b1"), nullptr);  // only direct components
        delete c;                                       // removes itself from its owner
        EXPECT_EQ(owner.FindComponent("c"), nullptr);
        EXPECT_EQ(log, (std::vector<std::string>{"c"}));
    }
    // A component's own destructor runs before it destroys what it owns: b, then b1.
    EXPECT_EQ(log, (std::vector<std::string>{"c", "d", "b", "b1", "a"}));
}

}  // namespace
