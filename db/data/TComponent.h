#pragma once
// The component model the data module and its data-access components follow: a
// component has a name and an owner, and an owner destroys the components it owns
// (in reverse order of creation) when it is destroyed.

#include <string>
#include <vector>

namespace db {

class TComponent {
  public:
    // Creates a component owned by owner (may be null: then the creator owns it).
    explicit TComponent(TComponent* owner = nullptr);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    std::string Name;
    TComponent* Owner() const { return owner_; }
    // The owned component named name, or null.
    TComponent* FindComponent(const std::string& name) const;

  private:
    TComponent* owner_;
    std::vector<TComponent*> owned_;
};

}  // namespace db
