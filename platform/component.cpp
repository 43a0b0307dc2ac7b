/*
 * Components form an ownership tree: each one joins its owner's list when constructed and leaves
 * it when destroyed, and an owner deletes its remaining children, newest first. Reading settings
 * keeps the loading and reading flags set while the properties are applied.
 */
#include "platform/Component.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  if (FOwner) FOwner->Insert(this);
}

TComponent::~TComponent() {
  FComponentState |= csDestroying;
  // Children remove themselves from FComponents as they go.
  while (!FComponents.empty()) delete FComponents.back();
  if (FOwner) FOwner->Remove(this);
}

void TComponent::Loaded() {
  FComponentState &= ~unsigned(csLoading);
}

void TComponent::ReadProperty(const std::string&, const std::string&) {}

void TComponent::Insert(TComponent* C) {
  FComponents.push_back(C);
}

void TComponent::Remove(TComponent* C) {
  auto It = std::find(FComponents.begin(), FComponents.end(), C);
  if (It != FComponents.end()) FComponents.erase(It);
}

void ReadComponentSettings(TComponent& C, const std::vector<TStoredProperty>& Props) {
  C.FComponentState |= csLoading | csReading;
  try {
    for (const auto& P : Props) C.ReadProperty(P.Name, P.Value);
  } catch (...) {
    C.FComponentState &= ~unsigned(csReading | csLoading);
    throw;
  }
  C.FComponentState &= ~unsigned(csReading);
  // Loaded runs only after every property has been applied; an override that skips this base call
  // leaves csLoading set.
  C.Loaded();
}
