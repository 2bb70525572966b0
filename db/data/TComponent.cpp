#include "TComponent.h"

#include <algorithm>

namespace db {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_ != nullptr) owner_->owned_.push_back(this);
}

TComponent::~TComponent() {
    // Owned components go first, the newest first. Each is detached before it is
    // destroyed so that it does not look for itself in this list again.
    while (!owned_.empty()) {
        TComponent* last = owned_.back();
        owned_.pop_back();
        last->owner_ = nullptr;
        delete last;
    }
    if (owner_ != nullptr) {
        auto& siblings = owner_->owned_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (TComponent* c : owned_) {
        if (c->Name == name) return c;
    }
    return nullptr;
}

}  // namespace db
