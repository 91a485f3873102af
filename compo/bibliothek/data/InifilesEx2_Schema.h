#pragma once
// The list in which a settings object records the values it read together with a
// description (so far only booleans): one entry per read, in reading order.

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace quarnel {

// A recorded value: unassigned, a boolean, an integer or a text.
using TIniFileEx2SchemaValue = std::variant<std::monostate, bool, int, std::string>;

class TIniFileEx2SchemaItem {
 public:
  const std::string& Name() const { return FName; }
  const std::string& Section() const { return FSection; }
  const std::string& DataType() const { return FDataType; }
  const std::string& Description() const { return FDescription; }
  const TIniFileEx2SchemaValue& Value() const { return FValue; }
  const TIniFileEx2SchemaValue& DefaultValue() const { return FDefault; }

  std::string FName;
  std::string FSection;
  std::string FDataType;
  std::string FDescription;
  TIniFileEx2SchemaValue FValue;
  TIniFileEx2SchemaValue FDefault;
};

// Owns its entries; references returned by Add stay valid until the list is freed.
class TIniFileEx2Schema {
 public:
  explicit TIniFileEx2Schema(std::string FileName) : FFileName(std::move(FileName)) {}

  const std::string& FileName() const { return FFileName; }
  int Count() const { return static_cast<int>(FItems.size()); }
  const TIniFileEx2SchemaItem& Item(int Index) const { return *FItems.at(static_cast<size_t>(Index)); }

  // Appends an empty entry and returns it.
  TIniFileEx2SchemaItem& Add();
  // Appends an entry with these values and returns it.
  TIniFileEx2SchemaItem& Add(const std::string& Name, const std::string& Section, const std::string& DataType,
                             const std::string& Description, TIniFileEx2SchemaValue Value,
                             TIniFileEx2SchemaValue DefaultValue);

 private:
  std::string FFileName;
  std::vector<std::unique_ptr<TIniFileEx2SchemaItem>> FItems;
};

}  // namespace quarnel
