qxnotify (caption,text) {
  this.$notify({title: caption, message: text, type: "warning", duration: 0, showClose: false});
},
qxevent (val,compname,compvalue,compevent,handle) {
  var obj = {m: "event", i: handle, c: compname, v: escape(eval(compvalue)), e: compevent};
  this.qxsend(qxcommand(obj));
},
// The dialog takes the focus while it shows and gives it back where it was; Enter confirms it
// as OK does (never as a native form submission, which would reload the app), Escape cancels.
qxDialogOpen() {
  window.qxFocusBefore = document.activeElement;
},
qxDialogOpened() {
  if (this.$refs.input_query_input) this.$refs.input_query_input.focus();
},
qxDialogClosed() {
  var el = window.qxFocusBefore;
  window.qxFocusBefore = null;
  if (el && el.focus && document.contains(el)) el.focus();
},
// Tab and Shift+Tab go round the dialog's own controls, never to the page behind it.
qxDialogTab(e) {
  var box = e.currentTarget.querySelector(".el-dialog");
  var all = box ? [].filter.call(box.querySelectorAll("input,button,textarea,[tabindex]"), function (x) {
    return x.tabIndex >= 0 && !x.disabled && x.getClientRects().length;
  }) : [];
  if (!all.length) return;
  var at = all.indexOf(document.activeElement), to = e.shiftKey ? (at <= 0 ? all.length - 1 : -1) : (at < 0 || at == all.length - 1 ? 0 : -1);
  if (to < 0) return;
  e.preventDefault();
  all[to].focus();
},
qxInputQueryEnter(e) {
  if (e.isComposing) return;
  e.preventDefault();
  if (this.input_query_visible) this.processinputquery();
},
processinputquery(val) {
  this.input_query_visible = false;
  this.qxsend(qxcommand({m: "interaction", i: [!handle!], s: "inputquery", t: this.input_query_method, v: this.input_query_inputdefault}));
},
},
beforeDestroy() {
if (typeof hearttimer != "undefined") clearInterval(hearttimer);
}
}
); 
qxFitWidth();
</script>
</body>
</html>
