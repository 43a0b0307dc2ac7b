// Stand-in for the component framework: objects, owned components, the
// "being read from a stored form" state and the after-loading step.
#pragma once

#include <string>
#include <vector>

class TObject {
public:
  virtual ~TObject() = default;
};

enum TComponentStateFlag : unsigned {
  csLoading = 1u << 0,
  csReading = 1u << 1,
  csDestroying = 1u << 2,
};

// One published setting as a stored form keeps it.
struct TStoredProperty {
  std::string Name;
  std::string Value;
};

class TComponent : public TObject {
public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  unsigned ComponentState() const { return FComponentState; }
  const std::vector<TComponent*>& Components() const { return FComponents; }

  // After-loading notification: the stored properties have all been applied.
  virtual void Loaded();
  // Applies one stored setting; unknown names are ignored.
  virtual void ReadProperty(const std::string& Name, const std::string& Value);
  // The settings a stored form would keep, in streaming order.
  virtual std::vector<TStoredProperty> StoredProperties() const { return {}; }

private:
  friend void ReadComponentSettings(TComponent&, const std::vector<TStoredProperty>&);
  void Insert(TComponent* C);
  void Remove(TComponent* C);

  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  unsigned FComponentState = 0;
};

// Applies stored settings in the order given while the component is in the
// reading state, then runs its load step.
void ReadComponentSettings(TComponent& C, const std::vector<TStoredProperty>& Props);
