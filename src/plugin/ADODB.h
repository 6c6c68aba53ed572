// The optional database connection handed to every app.
#pragma once

#include "Classes.h"

namespace tarvo {

class TARVO_API TADOConnection : public TComponent {
  QX_SDK_CLASS(TADOConnection)
public:
  explicit TADOConnection(TComponent* AOwner);
  ~TADOConnection() override;
  std::string ConnectionString;
  bool Connected() const;
  void Open();  // throws on failure
  void Close();
};

} // namespace tarvo
