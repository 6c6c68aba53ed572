qxnotify (caption,text) {
  this.$notify({title: caption, message: text, type: "warning", duration: 0, showClose: false});
},
qxevent (val,compname,compvalue,compevent,handle) {
  var obj = {m: "event", i: handle, c: compname, v: escape(eval(compvalue)), e: compevent};
  this.qxsend(qxcommand(obj));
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
</script>
</body>
</html>
