#include "InifilesEx2_Schema.h"

namespace quarnel {

TIniFileEx2SchemaItem& TIniFileEx2Schema::Add() {
  FItems.push_back(std::make_unique<TIniFileEx2SchemaItem>());
  return *FItems.back();
}

TIniFileEx2SchemaItem& TIniFileEx2Schema::Add(const std::string& Name, const std::string& Section,
                                              const std::string& DataType, const std::string& Description,
                                              TIniFileEx2SchemaValue Value,
                                              TIniFileEx2SchemaValue DefaultValue) {
  TIniFileEx2SchemaItem& item = Add();
  item.FName = Name;
  item.FSection = Section;
  item.FDataType = DataType;
  item.FDescription = Description;
  item.FValue = std::move(Value);
  item.FDefault = std::move(DefaultValue);
  return item;
}

}  // namespace quarnel
