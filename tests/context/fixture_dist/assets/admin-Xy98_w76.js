import{r as render}from"./shared-Q1w2E3r4.js";render(document.getElementById("admin-root"),"消息收件箱");
