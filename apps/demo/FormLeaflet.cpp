// The demo's exportable page: a form that sets AlphaBlend, so the console's "Html" (or
// `tarvo-server --export`) writes it as leaflet.html beside the server. Its page sends no
// heartbeat, which is why the live demo form does not set it.
#include "Vcl.h"

using namespace tarvo;

class TFormLeaflet : public TForm {
  QX_CLASS(TFormLeaflet, TForm)
public:
  explicit TFormLeaflet(TComponent* AOwner) : TForm(AOwner) {
    Name = "FormLeaflet";
    Caption = "Tarvo Server demo leaflet";
    AlphaBlend = true;
    Width = 640;
    Height = 320;
    LabelTitle = Create<TLabel>(this, "LabelTitle", this);
    LabelTitle->Caption = "Tarvo Server";
    LabelTitle->SetBounds(24, 16, 400, 24);
    LabelBody = Create<TLabel>(this, "LabelBody", this);
    LabelBody->Caption = "Desktop forms, published to the web. This page was exported as it "
                         "stands when the form is created; the live demo is at /demo.";
    LabelBody->SetBounds(24, 56, 580, 48);
    Panel1 = Create<TPanel>(this, "Panel1", this);
    Panel1->SetBounds(24, 120, 580, 120);
    LabelPanel = Create<TLabel>(this, "LabelPanel", Panel1);
    LabelPanel->Caption = "A static page: no session, no heartbeat.";
    LabelPanel->SetBounds(16, 16, 540, 24);
  }

  TLabel* LabelTitle;
  TLabel* LabelBody;
  TPanel* Panel1;
  TLabel* LabelPanel;
};

QX_EXPORT TForm* qxLoad(const std::string& AParams, TADOConnection* AConnection, TApplication* AApp,
                        TScreen* AScreen) {
  return new TFormLeaflet(nullptr);
}
