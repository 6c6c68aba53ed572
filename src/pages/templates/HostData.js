input_query_visible:false,
input_query_caption:"Input Query",
input_query_inputname:"new",
input_query_cancelcaption:"Cancel",
input_query_okcaption:"OK",
input_query_inputdefault:"",
input_query_method:"processinputquery",
clientid:[!handle!],
tarvokey:"[!key!]",
shuntflag:[!shuntflag!]
}
},
