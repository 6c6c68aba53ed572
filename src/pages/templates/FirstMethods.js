methods: {
ToWebsite (e,n) {
  var a = document.createElement("a");
  a.href = e;
  a.target = n;
  document.body.appendChild(a);
  a.click();
  document.body.removeChild(a);
},
qxInputClick (e) {
  var el = document.getElementById(e);
  if (el) el.click();
},
qxInputChange (e) {
  var inp = document.getElementById(e + "__inp");
  if (!inp || !inp.files || !inp.files.length) return;
  var name = inp.files[0].name;
  this[e + "__cap"] = name;
  axios.get("_command", {headers: {shuntflag: [!shuntflag!],
    "tarvo-command": qxcommand({m: "event", i: [!handle!], c: e, e: "getfilename", v: escape(name)})}});
},
filterHandler(value, row, column) {
  return row[column['property']] === value;
},
qxInputSubmit (ipname) {
  var inp = document.getElementById(ipname + "__inp");
  if (!inp || !inp.files || !inp.files.length) return this.qxUploadRefused("Choose a file first.");
  var fd = new FormData();
  fd.append('file', inp.files[0]);
  axios.post("/upload", fd, {headers: {clientid: '[!handle!]', shuntflag: [!shuntflag!]}})
    .then(resp => { if (!resp.data || resp.data.m != "update") throw resp; })
    .then(() => axios.get(qxcommand({m: "event", i: [!handle!], c: ipname, e: "onenddock", v: "success"}),
      {headers: {shuntflag: [!shuntflag!]}}))
    .then(resp => { this.procResp(resp.data); }, e => { this.qxUploadRefused(e); });
},
// Why an upload did not happen: nothing chosen, refused by the server (over its size limit, no
// session, a quota), or stored nowhere (the server's error page names the reason).
qxUploadRefused (e) {
  if (window.qxLost) return;
  var text = typeof e == "string" ? e : "The upload failed.";
  if (e && e.response && e.response.status == 403)
    text = "The server refused the file; it may be larger than the server accepts.";
  var data = e && e.response ? e.response.data : e && e.data;
  var page = typeof data == "string" ? data.match(/<P>([^<]*)<\/P><A /i) : null;
  if (page) text = "The upload failed: " + page[1];
  this.$message({type: "error", message: text, showClose: true});
},
qxInputSubmit0 (ipname) {
  var frm = document.getElementById(ipname + "__frm");
  if (frm) frm.submit();
},
