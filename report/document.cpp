#include "report/document.h"

#include <nlohmann/json.hpp>

namespace tarnwick::report {

Json document(const std::string& tool) {
  Json d = Json::object();
  d["schema"] = kSchema;
  d["tool"] = tool;
  return d;
}

std::string documentText(const Json& document) {
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string validUtf8(const std::string& text) {
  // The library's own replacement, so that both kinds of document replace alike.
  return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace))
      .get<std::string>();
}

}  // namespace tarnwick::report
