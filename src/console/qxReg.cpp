/*
 * Builds a hint dialog telling the user to set USERProcessHandleQuota under the shown registry key
 * and restart, with the key in a read-only box that can be copied. The main form's
 * ToolButton_Expand creates one shared instance on its first click and reuses it afterwards.
 */
#include "qxReg.h"

#include "Main.h"

namespace tarvo {

// Stays null until the first ToolButton_Expand click creates the dialog.
TForm_Reg* Form_Reg = nullptr;

namespace {
const char* const QuotaKey =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
}

TForm_Reg::TForm_Reg(TComponent* AOwner) : TForm(AOwner) {
  Name = "Form_Reg";
  Caption = "  Tarvo优化";
  Width = 427;
  Height = 224;

  Label1 = new TLabel(this);
  Label1->Name = "Label1";
  Label1->SetParent(this);
  Label1->SetBounds(10, 10, 407, 60);
  Label1->WordWrap = true;
  Label1->Font.Name = "微软雅黑";
  Label1->Font.Size = 11; // 15 pixels
  Label1->Caption = std::string("请修改注册表") + QuotaKey +
                    "的USERProcessHandleQuota值 为500000，然后重新启动！（仅需设置一次）";

  Edit1 = new TEdit(this);
  Edit1->Name = "Edit1";
  Edit1->SetParent(this);
  Edit1->SetBounds(10, 90, 407, 24);
  Edit1->ReadOnly = true;
  Edit1->Color = clBtnFace;
  Edit1->Text = QuotaKey;

  Button1 = new TButton(this);
  Button1->Name = "Button1";
  Button1->SetParent(this);
  Button1->SetBounds(169, 170, 89, 33);
  Button1->Caption = "确定";
  Button1->OnClick = [this](TObject* S) { Button1Click(S); };
}

void TForm_Reg::Button1Click(TObject* Sender) {
  // Only hides the dialog, so the next ToolButton_Expand click shows the same instance again.
  Hide();
}

void TMainForm::ToolButton_ExpandClick(TObject* Sender) {
  // The dialog is owned by Application, so it is not freed when hidden.
  if (!Form_Reg)
    Form_Reg = new TForm_Reg(Application);
  Form_Reg->Show();
}

} // namespace tarvo
